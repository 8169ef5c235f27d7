// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/CallerLine.h"

void OpenCallerLines() { std::abort(); }
void CloseCallerLines() { std::abort(); }
bool CallerLineConfigured(int Port) { std::abort(); }
bool CallerOnStdio() { std::abort(); }
bool CallerLineUseDescriptor(int Port, int Fd, bool Telnet) { std::abort(); }

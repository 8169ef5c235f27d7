// Placeholder until the DOS shell lands with the chat and shell support; aborts if
// reached. Delete this file when DosShell is implemented.
#include <cstdlib>

#include "door/sysop/SysopKeys.h"

void DosShell() { std::abort(); }

// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "door/dropfile/DropFile.h"

bool FileExists(const Str255& Name) { std::abort(); }
void TrimBlanks(Str255& Text) { std::abort(); }
void ReadDoorSys() { std::abort(); }
void ReadPcBoardSys() { std::abort(); }
void ReadSfDoorsDat() { std::abort(); }
void ReadDorInfoDef() { std::abort(); }
void ReadCallInfoBbs() { std::abort(); }
void ReadTriBbsSys() { std::abort(); }
void ReadChainTxt() { std::abort(); }
void ReadDoor32Sys() { std::abort(); }

// Quorvane: a graffiti wall door for BBS systems.
#include "platform/linux/Host.h"
#include "wall/Wall.h"

int main(int Argc, char** Argv) { return HostRun(Argc, Argv, WallMain); }

// SPDX-License-Identifier: MIT
// Quorvane: a graffiti wall door for BBS systems.
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/Host.h"
#include "wall/Wall.h"
#include "wall/WallTool.h"

int main(int Argc, char** Argv) {
  // The sysop's tools run instead of the door; anything else is the door's command line.
  if (Argc >= 2 && std::strcmp(Argv[1], "--wall") == 0)
    return WallTool(std::vector<std::string>(Argv + 2, Argv + Argc));
  return HostRun(Argc, Argv, WallMain);
}

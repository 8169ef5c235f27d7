// SPDX-License-Identifier: MIT
// The Linux process around the door: sets up the clock, signals, the sysop's terminal
// and the caller lines, runs the door's main routine and gives everything back.
#pragma once

#include <string>
#include <vector>

// What a launcher's command line gives the door besides its own parameters; each is
// empty when not given, and well formed when given.
struct DoorLaunch {
  std::string Dir;   // the door's own folder
  std::string Drop;  // the drop file or its directory, in place of a door configuration file
  std::string Line;  // the caller's line, as a QUORVANE_COMn value, for whatever port the drop file names
};

// Runs the door with Params as its command line (DOORCFG, /L or IRQ); returns the exit
// code.
int HostRun(const std::vector<std::string>& Params, const DoorLaunch& Launch, void (*Main)());

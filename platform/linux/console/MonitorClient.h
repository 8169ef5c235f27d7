// SPDX-License-Identifier: MIT
// quorvane --attach: the sysop's monitor of a door that runs without a terminal.
#pragma once

#include <string>

// Target: a door's console socket, a directory of them, or null for the default
// directory (the doors are listed; the only one is attached, or the sysop picks one).
// Returns the door's exit code when the door ended while attached, 0 on a detach
// (Ctrl-]) or when nothing was chosen, 1 when nothing could be attached.
int MonitorAttach(const char* Target);

// A door picked in a directory of sockets (Path; empty for the default one): the one of
// node Node, or of process Pid (-1: any). Several doors of the node are listed for the
// sysop to pick one.
struct AttachChoice {
  std::string Path;
  int Node = -1;
  long Pid = -1;
};
int MonitorAttach(const AttachChoice& Choice);

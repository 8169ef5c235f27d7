// SPDX-License-Identifier: MIT
// The Linux process around the door: sets up the clock, signals, the sysop's terminal
// and the caller lines, runs the door's main routine and gives everything back.
#pragma once

int HostRun(int Argc, char** Argv, void (*Main)());

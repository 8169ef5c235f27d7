// SPDX-License-Identifier: MIT
// The console of a headless door served to the sysop's monitors on a Unix-domain
// socket. While no monitor is connected only the listening socket sits in the kernel
// wait: no hook runs and nothing is done per byte. With monitors, screen changes are
// sent coalesced (at the door's waits and at most every MonitorIntervalNs), each
// monitor's keys are the local keyboard's, and a monitor that stops reading is sent
// the latest screen once it reads again instead of every step.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int64_t MonitorIntervalNs = 20'000'000;
// Monitors served at once; the next is told "too many monitors" and closed.
inline constexpr int MonitorsMax = 8;

// Opens the socket QUORVANE_CONSOLE asks for; what goes wrong is reported on standard
// error and the door runs on without monitors.
void MonitorServerStart(int Node, const std::string& CallerName);
// Sends the last screen and the exit code to every monitor, closes them and removes
// the socket. Safe to call when nothing was started.
void MonitorServerStop(int ExitCode);

// The sysop's shell through a monitor: a pseudo-terminal whose screen goes to the
// monitor whose key was read last and whose keys come from it. Returns the terminal's
// slave side for the shell's standard I/O (the caller closes it once the shell has it),
// or -1 when no monitor is attached. The monitor detaching hangs the terminal up.
int MonitorShellBegin();
// The shell has ended: what it wrote last is sent and the monitor shows the door again.
void MonitorShellEnd();

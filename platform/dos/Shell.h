// SPDX-License-Identifier: MIT
// The sysop's shell: a command interpreter run on the sysop's terminal while the door
// waits for it. The terminal is handed over in its normal mode and taken back
// afterwards; the caller's line and the interrupts are serviced meanwhile, so the
// caller's bytes keep arriving in the receive ring.
#pragma once

#include <string>

// Runs Program with no arguments in the current directory until it ends. False, with
// nothing run, when Program is empty or cannot be started. CallerGone, asked at every
// wake-up of the wait, tells of the caller's hang-up: the sysop is told at once, on the
// shell's terminal, that the visit ends when the shell does.
bool RunSysopShell(const std::string& Program, bool (*CallerGone)() = nullptr);

// What the sysop reads on the shell's terminal when the caller hangs up meanwhile.
inline constexpr const char* ShellCallerGoneNotice =
    "\a\r\nQuorvane: the caller has hung up; the visit ends when you leave the shell.\r\n";

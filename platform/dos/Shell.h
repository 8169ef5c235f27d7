// SPDX-License-Identifier: MIT
// The sysop's shell: a command interpreter run on the sysop's terminal while the door
// waits for it. The terminal is handed over in its normal mode and taken back
// afterwards; the caller's line and the interrupts are serviced meanwhile, so the
// caller's bytes keep arriving in the receive ring.
#pragma once

#include <string>

// Runs Program with no arguments in the current directory until it ends. False, with
// nothing run, when Program is empty or cannot be started.
bool RunSysopShell(const std::string& Program);

// SPDX-License-Identifier: MIT
// The sysop's function keys.
#pragma once

#include <cstdint>

extern uint8_t ShellScreen[4000];

// Reads exactly one local key: an ordinary key is returned as its byte; an extended
// key (0 and a scan code) is acted on and 0 is returned.
uint8_t HandleSysopKey();
// The sysop's drop to the shell named by COMSPEC, and back with both screens as they were.
void DosShell();
void RepaintScreen(const uint8_t* Copy);

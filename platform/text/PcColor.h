// SPDX-License-Identifier: MIT
// The PC numbers its eight colours blue first (blue 1, red 4), ANSI and curses red
// first (red 1, blue 4). The table swaps the two orders, so it turns either into the
// other: the door's colour sequences, the local emulator reading them, the sysop's terminal.
#pragma once

#include <cstdint>

inline constexpr uint8_t AnsiColorOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

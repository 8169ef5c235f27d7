// SPDX-License-Identifier: MIT
// Key input with the caller guards, and line input.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/Types.h"

uint8_t DoorGetKey();
// What DoorGetKey does on taking input that is already there, for a loop that waits by
// itself (the chat): the status line is redrawn and, with a remote caller, the carrier
// is tested (its loss ends the door with the carrier message).
void DoorInputCheck();

// The keys that erase the last character typed: BS, and DEL, which most terminals send
// for their Backspace key.
bool IsEraseKey(uint8_t Key);
// What an accepted erase echoes: a bare BS only moves a VT-style terminal's cursor, so
// the character is blanked over; the local emulator shows the same.
inline constexpr std::string_view EraseEcho = "\b \b";

Str255 DoorInputLine(int16_t MaxLen);

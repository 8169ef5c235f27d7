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
// What DoorGetKey does while it waits, for the other waits of the door (the chat, the
// pauses): with a remote caller, the door ends with the carrier message once the carrier
// is gone and nothing the caller sent is left to read, and as inactivity once output
// has made no progress for the inactivity limit (a caller who stopped reading).
void DoorWatchCaller();
// A pause of Ms milliseconds that a caller's hang-up ends at once; the next wait for a
// key then ends the door.
void DoorPause(uint32_t Ms);

// The keys that erase the last character typed: BS, and DEL, which most terminals send
// for their Backspace key.
bool IsEraseKey(uint8_t Key);
// What an accepted erase echoes: a bare BS only moves a VT-style terminal's cursor, so
// the character is blanked over; the local emulator shows the same.
inline constexpr std::string_view EraseEcho = "\b \b";

// A caller's escape sequence taken as one key: CSI (ESC [, parameters, a final byte),
// SS3 (ESC O and one byte) or ESC and any one byte. Fed every byte in turn, it says
// whether the byte belongs to a sequence; such bytes are neither echoed nor stored.
struct EscapeSequence {
  uint8_t State = 0;
};
bool EscapeSequenceTakes(EscapeSequence& Seq, uint8_t Ch);

// Line input: BS and DEL erase, CR ends the line; a TAB is a blank; a caller's escape
// sequence is passed over, neither echoed nor stored.
Str255 DoorInputLine(int16_t MaxLen);

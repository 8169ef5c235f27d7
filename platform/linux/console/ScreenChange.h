// SPDX-License-Identifier: MIT
// The sysop's screen as a picture, and what changed in it since a viewer last saw it:
// the one comparison behind both the door's terminal and the monitors' updates.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/Video.h"

// What to show: the 4000 bytes of a text screen (character, attribute), the cursor
// (1-based) with its BIOS shape, and the number of bells rung so far.
struct ScreenPicture {
  const uint8_t* Cells = nullptr;
  int Column = 1;
  int Row = 1;
  uint16_t Shape = 0;
  uint32_t Bells = 0;
};

// The door's own screen as it stands: video memory, the hardware cursor, the bells.
ScreenPicture DoorScreenPicture();

// What a viewer was last shown. Not Valid: every row counts as changed at the next look.
struct ScreenShadow {
  std::array<uint8_t, ScreenBytes> Cells{};
  bool Valid = false;
  int Column = 0, Row = 0;  // within the screen
  uint16_t Shape = 0;
  uint32_t Bells = 0;
};

struct ScreenChange {
  uint32_t Rows = 0;           // bit R - 1 for each changed row R
  bool CursorMoved = false;    // the cursor's place or shape
  uint32_t Bells = 0;          // rung since
  int Column = 1, Row = 1;     // the cursor, brought within the screen
};

// Compares Picture with Shadow and brings the shadow up to date.
ScreenChange TakeScreenChange(ScreenShadow& Shadow, const ScreenPicture& Picture);
// Whether TakeScreenChange would find anything, the shadow left as it is.
bool ScreenChanged(const ScreenShadow& Shadow, const ScreenPicture& Picture);

// SPDX-License-Identifier: MIT
// The local screen as door start-up leaves it, for tests of the terminal layer:
// attribute 7, the screen cleared, rows 1-23 the text window, no escape pending.
#pragma once

#include <cstring>
#include <string>

#include "door/sysop/Status.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Video.h"
#include "support/ScreenText.h"

inline void ResetDoorScreen() {
  TextAttr = 7;
  ConsoleSetWindow(1, 1, 80, 25);
  ConsoleClearWindow();
  ConsoleSetWindow(1, 1, 80, 23);
  PendingEscape = Str255();
  SavedRow = 1;
  SavedColumn = 1;
}

// The door's start time as start-up stamps it: now.
inline void StampStartTimeNow() {
  const DosTime Now = GetTime();
  StartHour = Now.Hour;
  StartMinute = Now.Minute;
  StartSecond = Now.Second;
}

// Fills screen rows From..To with Ch in Attr, straight into video memory.
inline void FillRows(int From, int To, char Ch, uint8_t Attr = 7) {
  uint8_t* Mem = VideoMemory(ColorTextSegment);
  for (int Row = From; Row <= To; ++Row)
    for (int Col = 1; Col <= 80; ++Col) {
      Mem[(Row - 1) * 160 + (Col - 1) * 2] = static_cast<uint8_t>(Ch);
      Mem[(Row - 1) * 160 + (Col - 1) * 2 + 1] = Attr;
    }
}

inline std::string ScreenBytes4000() {
  return std::string(reinterpret_cast<const char*>(VideoMemory(ColorTextSegment)), ScreenBytes);
}

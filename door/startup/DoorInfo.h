// SPDX-License-Identifier: MIT
// The door information record: who the caller is and how the door is connected.
#pragma once

#include <cstdint>

#include "door/Types.h"

struct DoorInfoRecord {
  Str255 UserName;
  Str255 FirstName;
  Str255 DoorTitle;
  Str255 UserLocation;
  Str255 UserPhone;
  uint8_t AnsiEnabled = 1;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // 0: local mode
  int16_t MinutesAllowed = 60;
  Str255 ConfigLine3;
  Str255 ConfigLine4;
  int32_t LockedRate = 0;
  Str255 DropFilePath;
  Str255 UserAlias;
  uint8_t ErrorCorrecting = 0;
  int16_t NodeNumber = 1;
  int16_t NonStdIrq = 0;
  int16_t ComPort = 0;
};

extern DoorInfoRecord DoorInfo;

// FirstName := UserName up to its first blank (the whole name when it has none).
void DeriveFirstName();

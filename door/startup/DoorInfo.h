// SPDX-License-Identifier: MIT
// The door information record: who the caller is and how the door is connected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/Types.h"

// A text of the record that the sysop's status line shows, read as the short string it
// is and changed only by assignment. Every assignment gives it a stamp that no earlier
// one gave, and a copy takes the stamp with the text, so equal stamps mean the same
// text: the status line's check at every key compares stamps instead of bytes.
class StampedText {
 public:
  StampedText() = default;  // the empty text, stamp 0
  // Copies keep the stamp with the text; a move is a copy, so that nothing is left
  // behind with a stamp and without its text.
  StampedText(const StampedText&) = default;
  StampedText& operator=(const StampedText&) = default;

  StampedText& operator=(std::string_view Value) {
    Text = Value;
    Renew();
    return *this;
  }
  template <std::size_t M>
  StampedText& operator=(const ShortString<M>& Value) {
    return *this = Value.View();
  }

  const Str255& Short() const { return Text; }
  operator const Str255&() const { return Text; }
  operator std::string_view() const { return Text.View(); }
  std::string_view View() const { return Text.View(); }
  const std::string& Str() const { return Text.Str(); }
  std::size_t Length() const { return Text.Length(); }
  bool Empty() const { return Text.Empty(); }
  uint64_t Stamp() const { return StampValue; }

  friend bool operator==(const StampedText& A, std::string_view B) { return A.View() == B; }

 private:
  void Renew();

  Str255 Text;
  uint64_t StampValue = 0;
};

struct DoorInfoRecord {
  StampedText UserName;
  Str255 FirstName;
  StampedText DoorTitle;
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

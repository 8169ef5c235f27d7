// SPDX-License-Identifier: MIT
// Running the graffiti wall in a test: a local logon in the current directory, keys
// fed step by step while the door waits, and the screen kept as it was at each step.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/Process.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "support/FakeClock.h"
#include "wall/Wall.h"

// The local screen at one moment, as video memory held it.
struct ScreenShot {
  std::array<uint8_t, ScreenBytes> Cells = {};

  static ScreenShot Take() {
    ScreenShot Shot;
    std::memcpy(Shot.Cells.data(), VideoMemory(ColorTextSegment), ScreenBytes);
    return Shot;
  }
  // Row Row (1-based) without its trailing blanks.
  std::string Line(int Row) const {
    std::string Text;
    for (int C = 0; C < ScreenColumns; ++C) Text += static_cast<char>(Cells[(Row - 1) * 160 + C * 2]);
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
    return Text;
  }
  uint8_t Attr(int Column, int Row) const { return Cells[(Row - 1) * 160 + (Column - 1) * 2 + 1]; }
  // The first row (1-based) whose text starts with Prefix; 0 when none.
  int Find(const std::string& Prefix, int From = 1) const {
    for (int Row = From; Row <= ScreenRows; ++Row)
      if (Line(Row).rfind(Prefix, 0) == 0) return Row;
    return 0;
  }
  // The characters of rows 1..Rows, a line end after each. Blank cells are compared
  // by character only: a clear screen fills them with whatever colour is in force.
  std::string Text(int Rows = ScreenRows) const {
    std::string All;
    for (int Row = 1; Row <= Rows; ++Row) All += Line(Row) + "\n";
    return All;
  }
};

inline const std::string WallRuleText(78, '\xC4');

// Keys are fed one step at a time, each step a fixed time after the one before, so
// that every step lands while the door waits for a key (the pauses of the title and
// the credits are 2 s, the inactivity guard strikes after three minutes).
inline constexpr int64_t StepGapMs = 30'000;

struct WallScript {
  std::vector<std::string> Steps;
  std::vector<ScreenShot> Shots;  // the screen as each step began, before its keys
  std::size_t Next = 0;
  std::function<void(std::size_t)> BeforeStep;  // runs as step Index begins, when set
};
inline WallScript Script;

inline void PushKeys(const std::string& Keys) {
  for (char C : Keys) KeyboardPushKey(static_cast<uint8_t>(C));
}

inline void RunScriptStep() {
  Script.Shots.push_back(ScreenShot::Take());
  if (Script.BeforeStep) Script.BeforeStep(Script.Next);
  PushKeys(Script.Steps[Script.Next]);
  if (++Script.Next < Script.Steps.size()) FakeClockAfterMs(StepGapMs, RunScriptStep);
}

// Runs the wall with a local logon as UserName, then the keys of Steps, and returns
// the exit code. The door configuration file is written here (when the directory takes it).
inline int RunWall(const std::string& UserName, const std::vector<std::string>& Steps,
                   std::function<void(std::size_t)> BeforeStep = nullptr) {
  // Written beforehand where the directory will not take it.
  if (std::FILE* Config = std::fopen("door.cfg", "wb")) {
    std::fputs("GAP\r\n.\r\n\r\n\r\n0\r\n", Config);
    std::fclose(Config);
  }
  SetCommandLine({"door.cfg", "/L"});
  Script = WallScript{Steps, {}, 0, std::move(BeforeStep)};
  PushKeys(UserName + "\r");
  if (!Steps.empty()) FakeClockAfterMs(StepGapMs, RunScriptStep);
  try {
    WallMain();
  } catch (const ProgramEnd& End) {
    return End.Code;
  }
  ADD_FAILURE() << "WallMain returned";
  return -1;
}

// The screen as step Index (0-based) began.
inline const ScreenShot& ShotAt(std::size_t Index) {
  static const ScreenShot None;
  if (Index >= Script.Shots.size()) {
    ADD_FAILURE() << "the door ended before step " << Index;
    return None;
  }
  return Script.Shots[Index];
}

// "Wall.dat" bytes for entries of six lines each.
inline std::string WallBytes(const std::vector<std::array<std::string, 6>>& Entries) {
  std::string Bytes;
  for (const auto& Entry : Entries)
    for (const std::string& Line : Entry) Bytes += Line + "\r\n";
  return Bytes;
}

// Entry K of a made-up wall: "Entry K line J" and the signature "Author K".
inline std::array<std::string, 6> NumberedEntry(int K) {
  std::array<std::string, 6> Entry;
  for (int J = 0; J < 5; ++J) Entry[J] = "Entry " + std::to_string(K) + " line " + std::to_string(J + 1);
  Entry[5] = "Author " + std::to_string(K);
  return Entry;
}

inline std::vector<std::array<std::string, 6>> NumberedEntries(int From, int To) {
  std::vector<std::array<std::string, 6>> Entries;
  for (int K = From; K <= To; ++K) Entries.push_back(NumberedEntry(K));
  return Entries;
}

// A gtest parameter name from a case's Name: letters and digits only.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& Info) {
  std::string Name;
  bool Upper = true;
  for (const char* P = Info.param.Name; *P != '\0'; ++P) {
    const char C = *P;
    if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) {
      Name += Upper && C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
      Upper = false;
    } else {
      Upper = true;
    }
  }
  return Name;
}

// SPDX-License-Identifier: MIT
// The local display's shortcuts against the plain way: a console write of many bytes
// against one byte at a time, the text reader's line-end search across its search
// blocks, and a colour set with an escape sequence pending against the sequence itself.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/TextFile.h"
#include "door/startup/DoorInfo.h"
#include "door/terminal/Emulator.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/pc/Video.h"
#include "support/DoorScreen.h"
#include "support/TempDir.h"

namespace {
struct ConsoleState {
  std::string Screen;
  int Column, Row;
  int HardwareColumn, HardwareRow;
  uint32_t Bells;
};

struct Window {
  int X1, Y1, X2, Y2;
};

// A patterned screen, so that a cell written in the wrong place or attribute shows.
void PatternScreen() {
  uint8_t* Mem = DisplayMemory();
  for (int I = 0; I < ScreenBytes; I += 2) {
    Mem[I] = static_cast<uint8_t>('A' + (I / 2) % 26);
    Mem[I + 1] = static_cast<uint8_t>(0x40 + (I / 2) % 7);
  }
}

ConsoleState WriteAndRead(const Window& W, bool AtEnd, const std::string& Text, bool Whole) {
  TextAttr = 7;
  ConsoleSetWindow(1, 1, 80, 25);
  PatternScreen();
  ConsoleSetWindow(W.X1, W.Y1, W.X2, W.Y2);
  if (AtEnd) ConsoleGotoXY(W.X2 - W.X1 + 1, W.Y2 - W.Y1 + 1);
  TextAttr = 0x1E;
  const uint32_t BellsBefore = ConsoleBellCount();
  if (Whole)
    ConsoleWrite(Text);
  else
    for (char Ch : Text) ConsoleWriteByte(static_cast<uint8_t>(Ch));
  ConsoleState S{ScreenBytes4000(), ConsoleWhereX(), ConsoleWhereY(), 0, 0, ConsoleBellCount() - BellsBefore};
  GetHardwareCursor(S.HardwareColumn, S.HardwareRow);
  return S;
}

std::string Glyphs(std::size_t Count) {
  std::string Text;
  for (std::size_t I = 0; I < Count; ++I) Text += static_cast<char>('a' + I % 26);
  return Text;
}
}  // namespace

// Runs of glyphs are stored a row at a time; the result must be that of the bytes one
// by one, in every window shape, at the right edge and through wraps and scrolls.
TEST(LocalDisplay, ConsoleWriteActsAsItsBytesOneByOne) {
  std::string ManyLines;
  for (int N = 0; N < 30; ++N) ManyLines += "line " + std::to_string(N) + "\r\n";
  // Bytes that look like controls to a word-at-a-time search but are glyphs here.
  std::string LookAlikes;
  for (int Ch : {1, 2, 3, 4, 5, 6, 9, 11, 12, 14, 0x1B, 0x7F, 0x80, 0xFF}) LookAlikes += Glyphs(5) + static_cast<char>(Ch);
  const std::pair<const char*, std::string> Texts[] = {
      {"a run longer than any row", Glyphs(200)},
      {"a full row then its line end", std::string(80, 'x') + "\r\n" + std::string(80, 'y') + "\r\n"},
      {"controls inside runs", "abc\adefgh\bij\rklmnopq\nrs\b\b\btu\a\a" + Glyphs(20) + "\n\n\r"},
      {"glyphs that look like controls", LookAlikes},
      {"many scrolls", ManyLines},
      {"BS at the left edge, CR and LF alone", "\b\b\r\n\r\r\n\n"},
  };
  const Window Windows[] = {{1, 1, 80, 23}, {1, 1, 80, 25}, {10, 5, 14, 7}, {70, 2, 80, 24}, {1, 24, 80, 25},
                            {40, 10, 40, 12}};
  for (const Window& W : Windows)
    for (bool AtEnd : {false, true})
      for (const auto& [Name, Text] : Texts) {
        SCOPED_TRACE(std::string(Name) + " in " + std::to_string(W.X1) + "," + std::to_string(W.Y1) + "-" +
                     std::to_string(W.X2) + "," + std::to_string(W.Y2) + (AtEnd ? " from the last cell" : ""));
        const ConsoleState Whole = WriteAndRead(W, AtEnd, Text, true);
        const ConsoleState Bytes = WriteAndRead(W, AtEnd, Text, false);
        EXPECT_EQ(Whole.Screen, Bytes.Screen);
        EXPECT_EQ(std::make_pair(Whole.Column, Whole.Row), std::make_pair(Bytes.Column, Bytes.Row));
        EXPECT_EQ(std::make_pair(Whole.HardwareColumn, Whole.HardwareRow),
                  std::make_pair(Bytes.HardwareColumn, Bytes.HardwareRow));
        EXPECT_EQ(Whole.Bells, Bytes.Bells);
      }
}

// The emulator hands runs of bytes that need no handling to the console, found eight at
// a time; a byte that needs handling at any place in a long text must still be seen.
TEST(LocalDisplay, EmulatorRunsActAsTheirBytesOneByOne) {
  const std::string E(1, '\x1B');
  const std::string Handled[] = {std::string(1, '\0'), "\b", "\t", "\x0C", "\x7F", E + "[1;31m", E + "[3C", E + "[K"};
  std::vector<std::string> Texts;
  for (const std::string& Bytes : Handled)
    for (std::size_t At = 0; At <= 20; ++At) Texts.push_back(Glyphs(At) + Bytes + Glyphs(23 - At));
  std::string LookAlikes;
  for (int Ch = 1; Ch < 0x20; ++Ch)
    if (Ch != 0x08 && Ch != 0x09 && Ch != 0x0C && Ch != 0x1B) LookAlikes += Glyphs(3) + static_cast<char>(Ch);
  Texts.push_back(LookAlikes + "\x7E\x80\xFF" + Glyphs(40));
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(::testing::PrintToString(Text));
    ResetDoorScreen();
    ConsoleGotoXY(70, 20);
    LocalWrite(Text);
    const std::string Whole = ScreenBytes4000();
    const auto WholeAt = std::make_pair(ConsoleWhereX(), ConsoleWhereY());
    const int WholeAttr = TextAttr;
    ResetDoorScreen();
    ConsoleGotoXY(70, 20);
    for (char Ch : Text) LocalWriteChar(static_cast<uint8_t>(Ch));
    EXPECT_EQ(Whole, ScreenBytes4000());
    EXPECT_EQ(WholeAt, std::make_pair(ConsoleWhereX(), ConsoleWhereY()));
    EXPECT_EQ(WholeAttr, TextAttr);
    EXPECT_TRUE(PendingEscape.Empty());
  }
}

// The line-end search looks at the buffer in blocks of 512 bytes.
TEST(LocalDisplay, LineEndsAreFoundAcrossSearchBlocks) {
  TempDir Dir;
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
  };
  const Case Cases[] = {
      {"CR LF split between two blocks", std::string(511, 'x') + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"CR alone past the first block", std::string(700, 'a') + "\rb\r", {std::string(255, 'a'), "b"}},
      {"a CR well before the block's LF", "a\rb" + std::string(600, 'c') + "\nd",
       {"a", "b" + std::string(254, 'c'), "d"}},
      {"LF alone in a later block", std::string(1100, 'd') + "\ne", {std::string(255, 'd'), "e"}},
      {"LF CR at a block's end", std::string(511, 'f') + "\n\rg", {std::string(255, 'f'), "", "g"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Dir.Write("case.txt", C.Bytes);
    TextFile File;
    ASSERT_EQ(TextOpen(File, Dir / "case.txt"), 0);
    for (const std::string& Line : C.Lines) EXPECT_EQ(TextReadLine(File).Str(), Line);
    EXPECT_TRUE(TextEof(File));
    EXPECT_EQ(TextClose(File), 0);
  }
}

// With nothing pending the colour is set straight away; with part of a sequence pending
// the colour sequence has to run through the emulator byte by byte like any other text.
TEST(LocalDisplay, ColourSetWithASequencePendingActsAsTheSequence) {
  DoorInfo.BaudRate = 0;
  DoorInfo.AnsiEnabled = 1;
  const std::string E(1, '\x1B');
  for (const std::string& Pending : {std::string(), E, E + "[", E + "[3", E + "[1;", E + "[2", E + "[s"}) {
    SCOPED_TRACE(Pending.empty() ? "nothing pending" : "ESC" + Pending.substr(1));
    struct Result {
      std::string Screen;
      int Column, Row, Attr;
      std::string Pending;
    };
    auto Run = [&](bool ThroughDoor) {
      ResetDoorScreen();
      ConsoleGotoXY(10, 5);
      LocalWrite(Pending);
      if (ThroughDoor)
        DoorSetColor(14, 1);
      else
        LocalWrite(BuildColorSequence(0x1E));
      LocalWrite("X");
      return Result{ScreenBytes4000(), ConsoleWhereX(), ConsoleWhereY(), TextAttr, PendingEscape.Str()};
    };
    const Result Door = Run(true);
    const Result Sequence = Run(false);
    EXPECT_EQ(Door.Screen, Sequence.Screen);
    EXPECT_EQ(std::make_pair(Door.Column, Door.Row), std::make_pair(Sequence.Column, Sequence.Row));
    EXPECT_EQ(Door.Attr, Sequence.Attr);
    EXPECT_EQ(Door.Pending, Sequence.Pending);
  }
}

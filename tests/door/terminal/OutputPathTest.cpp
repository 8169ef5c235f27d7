#include <gtest/gtest.h>

#include <string>

#include "door/startup/DoorInfo.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "support/DoorScreen.h"

// These tests run in local mode (BaudRate 0), where nothing may reach the serial port:
// the serial driver's placeholder would abort the test if anything did.
class OutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorScreen();
    DoorInfo.BaudRate = 0;
    DoorInfo.AnsiEnabled = 1;
  }
};

TEST_F(OutputPath, SetColorReachesTextAttrThroughTheEmulator) {
  struct Case {
    int Fore, Back, Attr, ForeColor, BackColor;
  } const Cases[] = {
      {15, 1, 0x1F, 15, 1},
      {14, 8, 0x8E, 14, 8},  // a background of 8..15 sets blink
      {7, 0, 0x07, 7, 0},
      {0, 7, 0x70, 0, 7},
      {12, 15, 0xFC, 12, 15},
      {4 + 256, 2, 0x24, 4, 2},  // only the low 8 bits of the attribute count
  };
  for (const Case& C : Cases) {
    DoorSetColor(static_cast<int16_t>(C.Fore), static_cast<int16_t>(C.Back));
    EXPECT_EQ(TextAttr, C.Attr) << C.Fore << "," << C.Back;
    EXPECT_EQ(DoorForeColor(), C.ForeColor);
    EXPECT_EQ(DoorBackColor(), C.BackColor);
    EXPECT_EQ(ConsoleWhereX(), 1);  // the sequence itself shows nothing
  }
  // Every attribute survives the round trip through its own sequence.
  for (int Attr = 0; Attr < 256; ++Attr) {
    TextAttr = static_cast<uint8_t>(Attr ^ 0x5A);
    LocalSetColor(static_cast<int16_t>(Attr & 15), static_cast<int16_t>(Attr >> 4));
    EXPECT_EQ(TextAttr, Attr);
  }
}

TEST_F(OutputPath, PrintLnEndsTheLineInGreyAndComesBack) {
  DoorSetColor(15, 1);
  ConsoleGotoXY(1, 23);
  DoorPrintLn("Hello");
  // The text was written in 0x1F, the row scrolled in at the bottom is grey on black.
  EXPECT_EQ(ScreenLine(22), "Hello");
  EXPECT_EQ(ScreenAttr(1, 22), 0x1F);
  EXPECT_EQ(ScreenRow(23), std::string(80, ' '));
  for (int Col = 1; Col <= 80; ++Col) EXPECT_EQ(ScreenAttr(Col, 23), 7);
  EXPECT_EQ(TextAttr, 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 23);

  // Blink survives the line end as well.
  DoorSetColor(14, 8);
  DoorPrintLn("");
  EXPECT_EQ(TextAttr, 0x8E);
}

TEST_F(OutputPath, WithoutAnsiColourAndCursorOperationsDoNothing) {
  DoorInfo.AnsiEnabled = 0;
  TextAttr = 0x1F;
  ConsoleGotoXY(10, 5);
  DoorSetColor(14, 0);
  DoorGotoXY(1, 1);
  EXPECT_EQ(TextAttr, 0x1F);
  EXPECT_EQ(ConsoleWhereX(), 10);
  EXPECT_EQ(ConsoleWhereY(), 5);

  // The line end is CR LF alone: the scrolled-in row keeps the current colour.
  ConsoleGotoXY(1, 23);
  DoorPrintLn("x");
  EXPECT_EQ(ScreenAttr(1, 23), 0x1F);
  EXPECT_EQ(TextAttr, 0x1F);
}

TEST_F(OutputPath, GotoXYMovesInsideTheWindowOnly) {
  ConsoleGotoXY(7, 7);
  DoorGotoXY(5, 30);  // row 30 is below the 23-row window
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 7);
  DoorGotoXY(5, 3);
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 3);
  DoorGotoXY(80, 23);
  EXPECT_EQ(ConsoleWhereX(), 80);
  EXPECT_EQ(ConsoleWhereY(), 23);
}

TEST_F(OutputPath, ClearScreenClearsTheWindowAndRedrawsTheStatusRows) {
  DoorInfo.UserName = "Ann Example";
  for (const uint8_t Ansi : {1, 0}) {
    DoorInfo.AnsiEnabled = Ansi;
    FillRows(1, 23, 'x');
    FillRows(24, 25, ' ', 0x70);
    TextAttr = 0x17;
    ConsoleGotoXY(40, 12);
    DoorClearScreen();
    EXPECT_EQ(ScreenRow(1), std::string(80, ' ')) << int(Ansi);
    EXPECT_EQ(ScreenRow(23), std::string(80, ' '));
    EXPECT_EQ(ScreenAttr(80, 23), 0x17);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 1);
    EXPECT_EQ(ScreenRow(24, 2, 12), "Ann Example ");
    EXPECT_EQ(TextAttr, 0x17);
  }
}

TEST_F(OutputPath, PrintPassesControlBytesAndSequencesUnchanged) {
  DoorPrint("ab\x1B[0;1;31;40mc\td");
  EXPECT_EQ(ScreenRow(1, 1, 10), "abc     d ");
  EXPECT_EQ(ScreenAttr(2, 1), 7);
  EXPECT_EQ(ScreenAttr(3, 1), 12);
  EXPECT_EQ(ScreenAttr(9, 1), 12);
}

// A key's echo writes the byte alone: every byte, after every stage of a sequence it may
// end or go on, leaves what a print of the same one-byte text leaves.
TEST_F(OutputPath, PrintCharIsThePrintOfTheOneByteText) {
  struct State {
    std::string Screen, Pending;
    int Column, Row;
    uint8_t Attr;
    bool operator==(const State&) const = default;
  };
  const auto After = [](const char* Before, uint8_t Ch, bool AsChar) {
    ResetDoorScreen();
    ConsoleGotoXY(5, 3);
    DoorPrint(Before);
    if (AsChar)
      DoorPrintChar(Ch);
    else
      DoorPrint(std::string(1, static_cast<char>(Ch)));
    return State{ScreenBytes4000(), PendingEscape.Str(), ConsoleWhereX(), ConsoleWhereY(), TextAttr};
  };
  for (const char* Before : {"", "\x1B", "\x1B[", "\x1B[3", "\x1B[3;", "\x1BO"})
    for (int Ch = 0; Ch < 256; ++Ch)
      EXPECT_TRUE(After(Before, static_cast<uint8_t>(Ch), true) == After(Before, static_cast<uint8_t>(Ch), false))
          << "after " << (std::string(Before).empty() ? "nothing" : std::string(Before).substr(1)) << ", byte " << Ch;
}

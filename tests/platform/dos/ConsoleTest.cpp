/*
 * Exercises the text console against display memory and the cursor, with keys pushed into the
 * keyboard buffer and time taken from a fake clock. The fixture resets the colour, window and
 * screen before a test, because the console's state is global. Tests then drive the console calls
 * and compare two views of the result: the window-relative position the console reports, and the
 * screen-absolute cells and hardware cursor. Key tests queue or schedule their keys before the
 * call that reads them, since that call would otherwise go on waiting. Break tests catch
 * ProgramEnd, the exception by which the program's end reaches them.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <utility>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "support/FakeClock.h"

namespace {
// Columns and rows count from 1. A cell is two bytes, character then attribute, and a row is 80
// cells or 160 bytes: column 10 of row 5 is at 4 * 160 + 9 * 2 = 658.
uint8_t CharAt(int Column, int Row) { return DisplayMemory()[(Row - 1) * 160 + (Column - 1) * 2]; }
uint8_t AttrAt(int Column, int Row) { return DisplayMemory()[(Row - 1) * 160 + (Column - 1) * 2 + 1]; }

// Both ends are included, so columns 10 to 14 give five characters. The bytes come back as stored,
// zero bytes too, and attributes are left out.
std::string RowText(int Row, int From = 1, int To = 80) {
  std::string Text;
  for (int X = From; X <= To; ++X) Text += static_cast<char>(CharAt(X, Row));
  return Text;
}

// Fills the whole screen with a marker in attribute 0x4F so stray writes show.
void FillScreen(uint8_t Marker) {
  uint8_t* M = DisplayMemory();
  for (int I = 0; I < ScreenBytes; I += 2) {
    M[I] = Marker;
    M[I + 1] = 0x4F;
  }
}

// In screen coordinates, whatever the window is; ConsoleWhereX and ConsoleWhereY count from the
// window's corner instead.
std::pair<int, int> HardwareCursor() {
  int Column = 0, Row = 0;
  GetHardwareCursor(Column, Row);
  return {Column, Row};
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: clearing fills the current window with the current TextAttr, so both must
    // be set before it.
    TextAttr = 7;
    ConsoleSetWindow(1, 1, 80, 25);
    ConsoleClearWindow();
  }
};

TEST_F(Console, MoveOutsideTheWindowIsIgnored) {
  ConsoleSetWindow(1, 1, 80, 23);
  ConsoleGotoXY(10, 5);
  struct Case {
    int Column, Row;
  };
  // Row 24 is on the screen but below this window. Just the low byte of a coordinate counts, so
  // 256 becomes row 0 and -1 becomes column 255, both outside.
  const Case Ignored[] = {{5, 24}, {0, 1}, {1, 0}, {81, 1}, {1, 256}, {-1, 1}};
  for (const Case& C : Ignored) {
    ConsoleGotoXY(C.Column, C.Row);
    EXPECT_EQ(ConsoleWhereX(), 10) << C.Column << "," << C.Row;
    EXPECT_EQ(ConsoleWhereY(), 5) << C.Column << "," << C.Row;
  }
  // Shows that the place where output lands was kept too, not just the position reported.
  ConsoleWriteByte('Q');
  EXPECT_EQ(CharAt(10, 5), 'Q');
  EXPECT_EQ(CharAt(5, 24), ' ');

  // Only the low 8 bits count: 256 + 3 is column 3.
  ConsoleGotoXY(256 + 3, 512 + 2);
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(Console, WindowPositionsAreRelativeAndImpossibleWindowsIgnored) {
  // A window of 20 columns by 4 rows. Its last cell, (20, 4), is column 11 + 19 = 30 and row 6 + 3
  // = 9 of the screen.
  ConsoleSetWindow(11, 6, 30, 9);
  EXPECT_EQ(HardwareCursor(), std::make_pair(11, 6));
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  ConsoleGotoXY(20, 4);
  EXPECT_EQ(HardwareCursor(), std::make_pair(30, 9));
  ConsoleGotoXY(21, 1);  // one past the window's right edge
  EXPECT_EQ(ConsoleWhereX(), 20);

  struct Case {
    int X1, Y1, X2, Y2;
  };
  // Two start at 0, two reach past 80 by 25, and two end one column or row before they start.
  const Case Impossible[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                             {31, 1, 30, 25}, {1, 10, 80, 9}};
  for (const Case& C : Impossible) {
    ConsoleSetWindow(C.X1, C.Y1, C.X2, C.Y2);
    int X1, Y1, X2, Y2;
    ConsoleGetWindow(X1, Y1, X2, Y2);
    EXPECT_EQ((std::array<int, 4>{X1, Y1, X2, Y2}), (std::array<int, 4>{11, 6, 30, 9}))
        << C.X1 << "," << C.Y1 << "," << C.X2 << "," << C.Y2;
    // A window that is accepted moves the cursor to its corner, so a cursor still at (30, 9) shows
    // that the call was dropped whole.
    EXPECT_EQ(HardwareCursor(), std::make_pair(30, 9));
  }
}

TEST_F(Console, WrapInTheLastCellScrollsOnlyTheWindow) {
  FillScreen('.');
  ConsoleSetWindow(1, 1, 80, 23);
  TextAttr = 0x1E;
  // Labels rows 1 to 23 with 'A' to 'W', so that the letter in column 1 tells how far a row has
  // moved.
  for (int Row = 1; Row <= 23; ++Row) {
    ConsoleGotoXY(1, Row);
    ConsoleWriteByte(static_cast<uint8_t>('A' + Row - 1));
  }
  ConsoleGotoXY(80, 23);
  // The wrap comes with the byte that fills the last cell, not with the next one: this single
  // write already scrolls the window and leaves the cursor in column 1.
  ConsoleWriteByte('Z');

  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 23);
  EXPECT_EQ(HardwareCursor(), std::make_pair(1, 23));
  EXPECT_EQ(CharAt(1, 1), 'B');   // row 1 scrolled away
  EXPECT_EQ(CharAt(1, 22), 'W');  // the old row 23, with the Z at its end
  EXPECT_EQ(CharAt(80, 22), 'Z');
  EXPECT_EQ(AttrAt(80, 22), 0x1E);
  EXPECT_EQ(RowText(23), std::string(80, ' '));
  EXPECT_EQ(AttrAt(40, 23), 0x1E);  // the new row is blank in TextAttr
  EXPECT_EQ(RowText(24), std::string(80, '.'));
  EXPECT_EQ(RowText(25), std::string(80, '.'));
  EXPECT_EQ(AttrAt(1, 24), 0x4F);
}

TEST_F(Console, ScrollInANarrowWindowLeavesTheRestAlone) {
  FillScreen('.');
  ConsoleSetWindow(10, 5, 14, 7);
  ConsoleClearWindow();
  ConsoleWrite("abcdefghijklmno");  // three full rows of five: the last wrap scrolls
  EXPECT_EQ(RowText(5, 10, 14), "fghij");
  EXPECT_EQ(RowText(6, 10, 14), "klmno");
  EXPECT_EQ(RowText(7, 10, 14), "     ");
  // The cursor is already on the window's last row, so the line feed scrolls once more: "klmno"
  // goes from screen row 6 to row 5 and the cursor stays in row 3 of the window.
  ConsoleWrite("\n");
  EXPECT_EQ(RowText(5, 10, 14), "klmno");
  EXPECT_EQ(ConsoleWhereY(), 3);
  for (int Row : {4, 8}) EXPECT_EQ(RowText(Row), std::string(80, '.')) << Row;
  for (int Row = 5; Row <= 7; ++Row) {
    EXPECT_EQ(RowText(Row, 1, 9), std::string(9, '.')) << Row;
    EXPECT_EQ(RowText(Row, 15, 80), std::string(66, '.')) << Row;
  }
}

TEST_F(Console, ControlBytes) {
  struct Case {
    const char* Name;
    int StartColumn, StartRow;
    std::string Bytes;
    int Column, Row;  // cursor after
    std::string Row3; // columns 1-8 of row 3 after
  };
  // In the line feed case 'a' is stored in column 3, the line feed goes from (4, 3) to (4, 4), and
  // 'b' moves the cursor on to column 5. The glyph case gives its lengths explicitly, because a
  // zero byte would otherwise end the string early.
  const Case Cases[] = {
      {"BS in column 1 does nothing", 1, 3, "\b", 1, 3, "........"},
      {"BS in column 5 moves left and erases nothing", 1, 3, "abcde\b", 5, 3, "abcde..."},
      {"BS then a byte overwrites", 1, 3, "abcde\b\bX", 5, 3, "abcXe..."},
      {"CR goes to column 1", 1, 3, "abc\rX", 2, 3, "Xbc....."},
      {"LF goes down, column kept", 3, 3, "a\nb", 5, 4, "..a....."},
      {"BEL is not stored", 1, 3, "a\ab", 3, 3, "ab......"},
      {"other control bytes are glyphs", 1, 3, std::string("\x01\x00\x1b\x7f\x09", 5), 6, 3,
       std::string("\x01\x00\x1b\x7f\x09...", 8)},
  };
  // In one write, and a write for each byte as a caller's echo comes.
  for (const bool ByteAtATime : {false, true})
    for (const Case& C : Cases) {
      SCOPED_TRACE(ByteAtATime ? "a byte at a time" : "at once");
      FillScreen('.');
      ConsoleGotoXY(C.StartColumn, C.StartRow);
      if (ByteAtATime)
        for (std::size_t I = 0; I < C.Bytes.size(); ++I) ConsoleWrite(std::string_view(C.Bytes).substr(I, 1));
      else
        ConsoleWrite(C.Bytes);
      EXPECT_EQ(ConsoleWhereX(), C.Column) << C.Name;
      EXPECT_EQ(ConsoleWhereY(), C.Row) << C.Name;
      EXPECT_EQ(RowText(3, 1, 8), C.Row3) << C.Name;
      EXPECT_EQ(HardwareCursor(), std::make_pair(C.Column, C.Row)) << C.Name;
    }
  // The count runs on from the bells rung in the cases above, so the difference is what is
  // checked.
  const uint32_t Before = ConsoleBellCount();
  ConsoleWrite("\a\a");
  ConsoleWriteByte(7);
  EXPECT_EQ(ConsoleBellCount() - Before, 3u);
}

TEST_F(Console, ClearingUsesTextAttrAndStaysInTheWindow) {
  FillScreen('.');
  ConsoleSetWindow(5, 2, 20, 4);
  TextAttr = 0x2A;
  // Column 4 of the window is column 8 of the screen. Clearing from there to the window's edge at
  // column 20 blanks 13 cells and keeps the three before it.
  ConsoleGotoXY(4, 2);
  ConsoleClearToEol();
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(RowText(3, 1, 21), "...." + std::string(3, '.') + std::string(13, ' ') + ".");
  EXPECT_EQ(AttrAt(8, 3), 0x2A);
  EXPECT_EQ(AttrAt(7, 3), 0x4F);

  TextAttr = 0x71;
  ConsoleClearWindow();
  EXPECT_EQ(HardwareCursor(), std::make_pair(5, 2));
  for (int Row = 2; Row <= 4; ++Row) {
    EXPECT_EQ(RowText(Row, 5, 20), std::string(16, ' '));
    EXPECT_EQ(AttrAt(5, Row), 0x71);
    EXPECT_EQ(AttrAt(20, Row), 0x71);
    EXPECT_EQ(CharAt(4, Row), '.');
    EXPECT_EQ(CharAt(21, Row), '.');
  }
  EXPECT_EQ(RowText(1), std::string(80, '.'));
  EXPECT_EQ(RowText(5), std::string(80, '.'));
}

TEST_F(Console, WriteIntPadsOnTheLeft) {
  struct Case {
    int32_t Value;
    int Width;
    const char* Text;
  };
  // The width is a minimum: a longer number is written in full, and a negative width pads nothing.
  // INT32_MIN has no positive counterpart in 32 bits, so its digits cannot be had by simply
  // negating it.
  const Case Cases[] = {
      {0, 0, "0"},        {42, 5, "   42"}, {-7, 3, " -7"},    {12345, 2, "12345"},
      {-5, 0, "-5"},      {7, -3, "7"},     {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "  2147483647"},
  };
  for (const Case& C : Cases) {
    ConsoleClearWindow();
    ConsoleWriteInt(C.Value, C.Width);
    const std::string Want = C.Text;
    EXPECT_EQ(RowText(1, 1, static_cast<int>(Want.size()) + 1), Want + " ") << C.Value << " width " << C.Width;
    EXPECT_EQ(ConsoleWhereX(), static_cast<int>(Want.size()) + 1);
  }
}

TEST_F(Console, ReadLineEditing) {
  struct Case {
    const char* Name;
    std::string Keys;
    std::size_t MaxLength;
    const char* Line;
    const char* Echo;  // row 2 from column 1
  };
  // At the length limit further characters are neither stored nor echoed, but the carriage return
  // still ends the line: "abcdef" with a limit of 3 gives "abc".
  const Case Cases[] = {
      {"plain", "hello\r", 255, "hello", "hello"},
      {"BS erases the last", "abd\bc\r", 255, "abc", "abc"},
      {"BS on an empty line", "\b\bx\r", 255, "x", "x"},
      {"ESC erases the line", "wrong\x1bright\r", 255, "right", "right"},
      {"length limit", "abcdef\r", 3, "abc", "abc"},
      {"control bytes are not stored", "a\x01\tb\r", 255, "ab", "ab"},
      {"high bytes are", "\x82t\xe9\r", 255, "\x82t\xe9", "\x82t\xe9"},
      {"empty", "\r", 255, "", ""},
  };
  for (const Case& C : Cases) {
    ConsoleClearWindow();
    ConsoleGotoXY(1, 2);
    KeyboardClear();
    // The cast keeps bytes such as 0x82 from turning negative where char is signed.
    for (char K : C.Keys) KeyboardPushKey(static_cast<uint8_t>(K));
    EXPECT_EQ(ConsoleReadLine(C.MaxLength), C.Line) << C.Name;
    const std::string Echo = C.Echo;
    // The two blanks after the echo catch characters that were erased or refused but still show.
    EXPECT_EQ(RowText(2, 1, static_cast<int>(Echo.size()) + 2), Echo + "  ") << C.Name;
    EXPECT_EQ(ConsoleWhereX(), 1) << C.Name;
    EXPECT_EQ(ConsoleWhereY(), 3) << C.Name;
  }
}

TEST_F(Console, ReadLineSkipsExtendedKeysAndErasesAcrossAWrap) {
  KeyboardPushKey('a');
  // An extended key is read as a 0 followed by its scan code, so the line reader has to drop both.
  KeyboardPushExtended(ScanF1);  // its scan code 0x3B is ';', which must not be taken
  KeyboardPushKey('b');
  KeyboardPushKey('\r');
  EXPECT_EQ(ConsoleReadLine(255), "ab");

  ConsoleClearWindow();
  // 'x' and 'y' fill columns 79 and 80, and 'z' lands in column 1 of row 2. The second backspace
  // must therefore go back up to column 80 of row 1, though a backspace written as output does
  // nothing in column 1.
  ConsoleGotoXY(79, 1);
  for (char K : std::string("xyz\b\b\r")) KeyboardPushKey(static_cast<uint8_t>(K));
  EXPECT_EQ(ConsoleReadLine(255), "x");
  EXPECT_EQ(CharAt(79, 1), 'x');
  EXPECT_EQ(CharAt(80, 1), ' ');
  EXPECT_EQ(CharAt(1, 2), ' ');
}

TEST_F(Console, KeyWaitingWakesOncePerSecond) {
  FakeClockSetTime(12, 0, 0, 30);
  EXPECT_FALSE(ConsoleKeyPressed());
  // The wait ends on the next whole second of the clock, 12:00:01, rather than a full second after
  // the call.
  EXPECT_EQ(FakeClockNow(), (12 * 3600 + 1) * NsPerSecond);
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(FakeClockNow(), (12 * 3600 + 2) * NsPerSecond);

  // A key arriving during a wait ends it at once, and is not consumed by the test.
  FakeClockAfterMs(500, [] { KeyboardPushExtended(ScanHome); });
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(FakeClockNow(), (12 * 3600 + 2) * NsPerSecond + 500'000'000);
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(FakeClockNow(), (12 * 3600 + 2) * NsPerSecond + 500'000'000);
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_TRUE(ConsoleKeyPressed());  // the scan code is still waiting
  EXPECT_EQ(ConsoleReadKey(), ScanHome);
}

TEST_F(Console, ReadKeyWaitsForAScheduledKey) {
  const int64_t Start = FakeClockNow();
  const int64_t WaitsBefore = FakeClockWaits();
  // Counted from a whole second, the wake-ups come at 1, 2 and 3 seconds and the key at 3.2. A
  // start more than 0.8 into a second would cross a fourth second mark.
  FakeClockAfterMs(3200, [] { KeyboardPushKey('x'); });
  EXPECT_EQ(ConsoleReadKey(), 'x');
  EXPECT_EQ(FakeClockNow() - Start, 3'200'000'000);
  // Asleep between seconds: three whole-second wake-ups, then the key.
  EXPECT_EQ(FakeClockWaits() - WaitsBefore, 4);
}

TEST_F(Console, DelayWaitsThatLong) {
  const int64_t Start = FakeClockNow();
  ConsoleDelay(1500);
  EXPECT_EQ(FakeClockNow() - Start, 1'500'000'000);
}

int HandlerRuns = 0;
void CountingHandler() { ++HandlerRuns; }

TEST_F(Console, CtrlBreakEndsTheProgramAtTheNextOutput) {
  HandlerRuns = 0;
  ExitProc = CountingHandler;
  ConsoleGotoXY(5, 3);
  // This just records the request. The next console operation prints ^C, moves to the start of the
  // next row and ends the program through ExitProc.
  RequestBreak();
  try {
    ConsoleWriteByte('A');
    FAIL() << "no end";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, 255);
  }
  EXPECT_EQ(HandlerRuns, 1);
  EXPECT_EQ(RowText(3, 5, 7), "^C ");  // the byte itself is never written
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 4);
  // The request is used up; if it stayed set, the next output would end the program again.
  EXPECT_FALSE(BreakRequested());
}

TEST_F(Console, CtrlBreakIsTakenAtEveryKeyAndOutputOperation) {
  struct Case {
    const char* Name;
    void (*Operation)();
  };
  const Case Cases[] = {
      {"write", [] { ConsoleWrite("text"); }},
      {"write integer", [] { ConsoleWriteInt(5, 0); }},
      {"clear window", [] { ConsoleClearWindow(); }},
      {"clear to end of row", [] { ConsoleClearToEol(); }},
      {"key waiting", [] { ConsoleKeyPressed(); }},
      {"read key", [] { ConsoleReadKey(); }},
      {"read line", [] { ConsoleReadLine(10); }},
  };
  for (const Case& C : Cases) {
    ConsoleClearWindow();
    // With a key ready, the key test and the key read could finish normally, and Code would stay
    // -1. The break has to come before the key.
    KeyboardPushKey('k');
    // Must follow the clearing above, which would otherwise take the break itself, outside the try
    // block.
    RequestBreak();
    int Code = -1;
    try {
      C.Operation();
    } catch (const ProgramEnd& End) {
      Code = End.Code;
    }
    EXPECT_EQ(Code, 255) << C.Name;
    EXPECT_EQ(RowText(1, 1, 3), "^C ") << C.Name;
    KeyboardClear();
  }
}

TEST_F(Console, MonochromeModeWritesTheMonochromeMemory) {
  SetBiosVideoMode(7);
  ASSERT_EQ(DisplaySegment(), MonoTextSegment);
  ConsoleGotoXY(2, 1);
  ConsoleWrite("m");
  // Column 2 of row 1 is at byte 2. The colour memory must keep its blank there, which shows that
  // output follows the mode's segment.
  EXPECT_EQ(VideoMemory(MonoTextSegment)[2], 'm');
  EXPECT_EQ(VideoMemory(ColorTextSegment)[2], ' ');
}
}  // namespace

/*
 * Checks the two status rows beneath the text window, rows 24 and 25, and the sysop keys that act
 * on them. The fixture sets the clock, the start time and DoorInfo to known values, so the
 * expected text can be worked out column by column. A test either calls DrawStatusLine itself or
 * pushes a key and lets HandleSysopKey do the redraw, then reads the cells back from the screen.
 * The drawing takes its input from globals such as DoorInfo, InChat and StatusShowsKeys, so a test
 * that changes one affects its own later steps too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/machine/Screen.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/sysop/Chat.h"
#include "door/sysop/SysopKeys.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"

class StatusLine : public ::testing::Test {
 protected:
  // The start time equals the clock, so no minutes have passed until a test moves the clock on,
  // and Time Left then equals MinutesAllowed. A BaudRate of 0 is what makes the connection text
  // read "(LOCAL)".
  void SetUp() override {
    ResetDoorScreen();
    FakeClockSetTime(12, 0, 0);
    StartHour = 12;
    StartMinute = 0;
    StartSecond = 0;
    DoorInfo.UserName = "John Smith";
    DoorInfo.DoorTitle = "Quorvane v6.0";  // 13 bytes: starts in column 34
    DoorInfo.SecurityLevel = 10;
    DoorInfo.BaudRate = 0;
    DoorInfo.MinutesAllowed = 60;
    DoorInfo.AnsiEnabled = 1;
  }

  static std::string Row24() { return ScreenRow(24); }
  static std::string Row25() { return ScreenRow(25); }

  // Sends an extended key through the keyboard buffer, as a real key press would arrive. The
  // result must be 0 because the key has been used up here and the caller of HandleSysopKey has no
  // character to act on.
  static void PressAndHandle(uint8_t Scan) {
    KeyboardPushExtended(Scan);
    EXPECT_EQ(HandleSysopKey(), 0);
  }
};

// At 12:07:30 seven whole minutes have passed, so Time On is 7 and Time Left is 60 - 7 = 53. Both
// strings are exactly 80 characters, which pins the gaps as well as the items: on the top row 11 +
// 22 puts the title in column 34, and 13 + 19 more puts "Time On" in column 66.
TEST_F(StatusLine, CallerLayout) {
  FakeClockSetTime(12, 7, 30);
  DrawStatusLine(true);
  const std::string Want24 = " John Smith" + std::string(22, ' ') + "Quorvane v6.0" + std::string(19, ' ') +
                             "Time On  :   7 ";
  const std::string Want25 = " Security Level: 10" + std::string(13, ' ') + "[HOME] For Help" +
                             std::string(4, ' ') + "(LOCAL)" + std::string(7, ' ') + "Time Left : 53 ";
  EXPECT_EQ(Row24(), Want24);
  EXPECT_EQ(Row25(), Want25);
  // The blanks between the items count too: with Clear set, the whole of both rows takes attribute
  // 112, which is 0x70, black on grey.
  for (int Row = 24; Row <= 25; ++Row)
    for (int Col = 1; Col <= 80; ++Col) EXPECT_EQ(ScreenAttr(Col, Row), 112) << Col << "," << Row;
}

// The text starts in column 55 minus half its length, rounded down. "(2400)" has 6 characters and
// starts in 55 - 3 = 52, while "(300)" has 5 and starts in 55 - 2 = 53.
TEST_F(StatusLine, ConnectionTextIsCentredOnColumn55) {
  struct Case {
    int32_t Baud;
    int Column;
    const char* Text;
  } const Cases[] = {{0, 52, "(LOCAL)"}, {2400, 52, "(2400)"}, {115200, 51, "(115200)"}, {300, 53, "(300)"}};
  for (const Case& C : Cases) {
    DoorInfo.BaudRate = C.Baud;
    DrawStatusLine(true);
    const std::string Text = C.Text;
    // Reads one column more on each side, so text that is too long or starts a column off fails as
    // well.
    EXPECT_EQ(ScreenRow(25, C.Column - 1, static_cast<int>(Text.size()) + 2), " " + Text + " ") << C.Baud;
  }
}

// An empty title must leave the middle of the row blank. With 3 minutes allowed and 6 used, the
// time left goes to -3 and is shown with its sign, not held at 0.
TEST_F(StatusLine, TitlePlacementAndNumbers) {
  DoorInfo.DoorTitle = "";
  DoorInfo.MinutesAllowed = 3;
  DoorInfo.SecurityLevel = -1;
  FakeClockSetTime(12, 6, 0);
  DrawStatusLine(true);
  EXPECT_EQ(ScreenRow(24, 30, 20), std::string(20, ' '));
  EXPECT_EQ(ScreenRow(25, 66, 14), "Time Left : -3");
  EXPECT_EQ(ScreenRow(25, 1, 20), " Security Level: -1 ");

  // A number wider than 3 columns takes the room it needs, up to column 80 of the
  // bottom row, without scrolling the status rows.
  for (const int Allowed : {2000, -94}) {
    // Six minutes have passed, so these give 1994 and -100, both four characters. The 11
    // characters of "Time Left :" fill columns 66 to 76 and the number fills 77 to 80. Column 80
    // of row 25 is the last cell of the screen, where an ordinary console write would move the
    // cursor on and scroll.
    DoorInfo.MinutesAllowed = static_cast<int16_t>(Allowed);
    for (const bool Clear : {true, false}) {
      DrawStatusLine(Clear);
      EXPECT_EQ(ScreenRow(25, 66, 15), "Time Left :" + std::to_string(Allowed - 6));
      EXPECT_EQ(ScreenAttr(80, 25), 112);
      EXPECT_EQ(ScreenRow(24, 1, 12), " John Smith ");
      EXPECT_EQ(ScreenRow(25, 1, 17), " Security Level: ");
    }
  }
}

// Every width a 16-bit number has: the item ends in column 80 at the latest, and a
// redraw clears what a wider number left before or after the narrower one.
TEST_F(StatusLine, TimeLeftOfEveryWidthAndWhatANarrowerOneLeaves) {
  // The label starts in column 66 as long as the number has at most four characters. A wider one
  // pushes the whole item left: 32767 starts it in column 65 and -32768 in column 64. Going back
  // to a narrower number therefore leaves cells to blank on the left, on the right in column 80,
  // or on both sides, as from 32767 to 5.
  struct Case {
    int16_t Before, After;
    const char* Columns64To80;
  } const Cases[] = {
      {60, 32767, " Time Left :32767"},   {60, -32768, "Time Left :-32768"}, {1002, 997, "  Time Left :997 "},
      {32767, 5, "  Time Left :  5 "},    {5, 32767, " Time Left :32767"},   {-32768, 1000, "  Time Left :1000"},
      {10000, -999, "  Time Left :-999"},
  };
  for (const Case& C : Cases) {
    DoorInfo.MinutesAllowed = C.Before;
    DrawStatusLine(true);
    DoorInfo.MinutesAllowed = C.After;
    // Drawn without clearing, so the blanks expected around the new item must come from the item's
    // own tidying up.
    DrawStatusLine(false);
    EXPECT_EQ(ScreenRow(25, 64, 17), C.Columns64To80) << C.Before << " then " << C.After;
    EXPECT_EQ(ScreenAttr(80, 25), 112);
    EXPECT_EQ(ScreenRow(24, 1, 12), " John Smith ") << "the status rows scrolled";
  }

  // What the item did not leave there is not its to clear.
  DoorInfo.MinutesAllowed = 1002;
  DrawStatusLine(true);
  // The stars replace the 1002 that was drawn, including its last digit in column 80. The redraw
  // of 997 must leave the stars in columns 64, 65 and 80 alone, because those cells no longer hold
  // what the item put there.
  FillRows(25, 25, '*', 0x1F);
  DoorInfo.MinutesAllowed = 997;
  DrawStatusLine(false);
  EXPECT_EQ(ScreenRow(25, 64, 17), "**Time Left :997*");
}

// The redraw at every key compares with what the last drawing left; whatever changed
// since is drawn again.
TEST_F(StatusLine, RedrawShowsWhateverChangedSinceTheLastDrawing) {
  // The cases build on each other, since nothing is reset between them: the 44 minutes left come
  // from 45 allowed less the minute passed in the case before. Several replacements are as long as
  // the old text, such as "John Smyth" for "John Smith", so comparing lengths alone would miss
  // them. Others change the field by a different kind of assignment, which must be noticed just
  // the same.
  struct Case {
    const char* What;
    std::function<void()> Change;
    int Row, Column;
    std::string Text;
  } const Cases[] = {
      {"cells written over", [] { FillRows(24, 25, '*', 0x1F); }, 24, 1, "*John Smith *"},
      {"a row written through the console",
       [] {
         ConsoleSetWindow(1, 25, 80, 25);
         ConsoleWrite("****");
         ConsoleSetWindow(1, 1, 80, 23);
       },
       25, 1, "*Security"},
      {"the rows scrolled by the console",
       [] {
         ConsoleSetWindow(1, 23, 80, 25);
         ConsoleGotoXY(1, 3);
         ConsoleWrite("\n");
         ConsoleSetWindow(1, 1, 80, 23);
       },
       25, 1, " Security Level: 10"},
      {"a minute online", [] { FakeClockSetTime(12, 1, 0); }, 24, 66, "Time On  :   1"},
      {"the time allowed", [] { DoorInfo.MinutesAllowed = 45; }, 25, 66, "Time Left : 44"},
      {"the security level", [] { DoorInfo.SecurityLevel = 99; }, 25, 2, "Security Level: 99"},
      {"the caller's name, as long as before", [] { DoorInfo.UserName = "John Smyth"; }, 24, 2, "John Smyth "},
      {"the caller's name", [] { DoorInfo.UserName = "Jane Doe"; }, 24, 2, "Jane Doe "},
      {"the title, as long as before", [] { DoorInfo.DoorTitle = "Quorvane v6.1"; }, 24, 34, "Quorvane v6.1"},
      {"the title", [] { DoorInfo.DoorTitle = "Wall"; }, 24, 38, "Wall"},
      {"the caller's name from a short string", [] { DoorInfo.UserName = Str255("Jane Dot"); }, 24, 2, "Jane Dot "},
      {"the caller's name from a string", [] { DoorInfo.UserName = std::string("Jane Dof"); }, 24, 2, "Jane Dof "},
      {"the title from another record",
       [] {
         DoorInfoRecord Other;
         Other.DoorTitle = "Mall";
         DoorInfo.DoorTitle = Other.DoorTitle;
       },
       24, 38, "Mall"},
      {"the record put back as it was before a change",
       [] {
         const DoorInfoRecord Saved = DoorInfo;
         DoorInfo.UserName = "Jim Beam";
         // Drawing here makes "Jim Beam" the last name shown. Putting the record back must then
         // bring "Jane Dof" to the screen again, although that name was drawn earlier.
         DrawStatusLine(false);
         DoorInfo = Saved;
       },
       24, 2, "Jane Dof "},
      {"the connection", [] { DoorInfo.BaudRate = 2400; }, 25, 52, "(2400)"},
  };
  DrawStatusLine(true);
  for (const Case& C : Cases) {
    // Brings the rows up to date first, so that the change below is the sole reason for the next
    // call to draw anything.
    DrawStatusLine(false);
    C.Change();
    DrawStatusLine(false);
    EXPECT_EQ(ScreenRow(C.Row, C.Column, static_cast<int>(C.Text.size())), C.Text) << C.What;
  }

  // Drawn from another window, it still ends with the text window current: one far
  // from it, and each that differs from it in one edge alone.
  const std::vector<int> Windows[] = {{10, 5, 40, 10}, {2, 1, 80, 23}, {1, 2, 80, 23}, {1, 1, 79, 23}, {1, 1, 80, 22}};
  for (const std::vector<int>& W : Windows) {
    ConsoleSetWindow(W[0], W[1], W[2], W[3]);
    DrawStatusLine(false);
    int X1, Y1, X2, Y2;
    ConsoleGetWindow(X1, Y1, X2, Y2);
    EXPECT_EQ(std::vector<int>({X1, Y1, X2, Y2}), std::vector<int>({1, 1, 80, 23})) << W[0] << W[1] << W[2] << W[3];
  }
}

TEST_F(StatusLine, KeyHelpLayoutAndHomeToggle) {
  // The caller view is drawn first, so the key help has to replace text that is really there. As
  // both expected rows are 80 characters long, any leftover of the caller's name or the time would
  // show.
  DrawStatusLine(true);
  PressAndHandle(ScanHome);
  EXPECT_TRUE(StatusShowsKeys);
  EXPECT_EQ(Row24(), " [F6] Take 5 Minutes" + std::string(9, ' ') + "[ALT]+[D] Drop To DOS" + std::string(14, ' ') +
                         "[F9] Quit Door  ");
  EXPECT_EQ(Row25(), " [F7] Give 5 Minutes" + std::string(9, ' ') + "[F10] Chat Mode" + std::string(36, ' '));

  // Back to the caller view with both rows cleared first: no key help is left behind.
  PressAndHandle(ScanHome);
  EXPECT_FALSE(StatusShowsKeys);
  EXPECT_EQ(Row24().find("Take"), std::string::npos);
  EXPECT_EQ(Row25().find("Chat"), std::string::npos);
  EXPECT_EQ(ScreenRow(24, 2, 10), "John Smith");
}

// With Clear off just the cells of the items are written. The name covers columns 2 to 11 and
// brings one blank in column 12, so the stars in columns 1 and 13 survive, and column 1 keeps its
// old attribute as well.
TEST_F(StatusLine, WithoutClearItemsOverwriteInPlace) {
  FillRows(24, 25, '*', 0x1F);
  DrawStatusLine(false);
  EXPECT_EQ(ScreenRow(24, 1, 13), "*John Smith *");
  EXPECT_EQ(ScreenRow(24, 12, 3), " **");
  EXPECT_EQ(ScreenAttr(1, 24), 0x1F);
  EXPECT_EQ(ScreenAttr(2, 24), 112);
  EXPECT_EQ(ScreenRow(25, 80, 1), "*");
}

// The status rows lie outside the text window, so drawing them has to disturb the window, cursor
// and colour for a moment. The door may be in the middle of a line of output, so all of it must be
// back afterwards, in both views and with or without clearing.
TEST_F(StatusLine, LeavesCursorAttributeWindowAndCursorShapeAsTheyWere) {
  BiosSetCursorShape(0x0607);
  for (const bool Clear : {true, false}) {
    for (const bool Keys : {false, true}) {
      StatusShowsKeys = Keys;
      ConsoleGotoXY(17, 9);
      TextAttr = 0x9E;
      DrawStatusLine(Clear);
      EXPECT_EQ(ConsoleWhereX(), 17);
      EXPECT_EQ(ConsoleWhereY(), 9);
      EXPECT_EQ(TextAttr, 0x9E);
      int X1, Y1, X2, Y2;
      ConsoleGetWindow(X1, Y1, X2, Y2);
      EXPECT_EQ(X1, 1);
      EXPECT_EQ(Y1, 1);
      EXPECT_EQ(X2, 80);
      EXPECT_EQ(Y2, 23);
      EXPECT_EQ(BiosGetCursorShape(), 0x0607);
    }
  }
  // The next byte goes where the cursor was, in the door's colour.
  ConsoleWriteByte('Q');
  EXPECT_EQ(ScreenRow(9, 17, 1), "Q");
  EXPECT_EQ(ScreenAttr(17, 9), 0x9E);
}

// The time is shown without a call to DrawStatusLine here, so the key handling itself must redraw.
// F6 takes 3 to -2, and with one minute used the row shows -3. F7 twice adds 10, giving 8 allowed
// and 7 left.
TEST_F(StatusLine, TakingAndGivingTime) {
  DoorInfo.MinutesAllowed = 3;
  FakeClockSetTime(12, 1, 0);
  PressAndHandle(ScanF6);
  EXPECT_EQ(DoorInfo.MinutesAllowed, -2);
  EXPECT_EQ(ScreenRow(25, 66, 14), "Time Left : -3");
  PressAndHandle(ScanF7);
  PressAndHandle(ScanF7);
  EXPECT_EQ(DoorInfo.MinutesAllowed, 8);
  EXPECT_EQ(ScreenRow(25, 66, 14), "Time Left :  7");
}

TEST_F(StatusLine, SysopKeyContract) {
  // Ordinary keys, control characters included, come back unchanged.
  for (const uint8_t Key : {uint8_t('a'), uint8_t('Z'), uint8_t(0x1B), uint8_t('\r'), uint8_t(0xE1)}) {
    KeyboardPushKey(Key);
    EXPECT_EQ(HandleSysopKey(), Key);
  }
  // Extended keys without a function here read both bytes and return 0.
  for (const uint8_t Scan : {ScanF1, ScanF8, ScanUp, ScanPgDn}) {
    KeyboardPushExtended(Scan);
    // An ordinary key waits behind the extended one. If just the first byte of the pair were read,
    // the next call would return the scan code in place of 'n'.
    KeyboardPushKey('n');
    EXPECT_EQ(HandleSysopKey(), 0) << int(Scan);
    EXPECT_EQ(HandleSysopKey(), 'n') << "the scan code was left behind";
  }
  // F10 inside a chat starts no second one.
  InChat = true;
  // The whole screen is compared, so neither a chat screen nor a redraw with other contents may
  // appear.
  const std::string Before = ScreenBytes4000();
  PressAndHandle(ScanF10);
  InChat = false;
  EXPECT_EQ(ScreenBytes4000(), Before);
  // Covers the keys pushed above as well: none of them may change the time allowed or switch the
  // view.
  EXPECT_EQ(DoorInfo.MinutesAllowed, 60);
  EXPECT_FALSE(StatusShowsKeys);
}

TEST_F(StatusLine, F9EndsTheDoorAtOnce) {
  KeyboardPushExtended(ScanF9);
  // Quitting unwinds as a ProgramEnd exception, so coming back from the call is itself the
  // failure.
  try {
    HandleSysopKey();
    ADD_FAILURE() << "F9 returned";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, 0);
  }
  EXPECT_EQ(ScreenLine(1), "");  // no message
}

TEST_F(StatusLine, CursorShapeIsReadOnce) {
  BiosSetCursorShape(0x0607);
  // -1 stands for a shape not read yet. The first hide or restore reads the current shape, and
  // later calls keep using that one.
  EXPECT_EQ(SavedCursorShape, -1);
  CursorHide();
  EXPECT_EQ(BiosGetCursorShape(), 0x2000);
  EXPECT_EQ(SavedCursorShape, 0x0607);
  CursorRestore();
  EXPECT_EQ(BiosGetCursorShape(), 0x0607);
  // A shape set later (by a program run from the shell) is replaced by the first one.
  BiosSetCursorShape(0x0D0E);
  CursorRestore();
  EXPECT_EQ(BiosGetCursorShape(), 0x0607);
}

// Without a hide before it, the restore must read the shape itself; using the unset -1 would spoil
// the cursor.
TEST_F(StatusLine, CursorRestoreAloneReadsTheShapeFirst) {
  BiosSetCursorShape(0x0B0C);
  CursorRestore();
  EXPECT_EQ(SavedCursorShape, 0x0B0C);
  EXPECT_EQ(BiosGetCursorShape(), 0x0B0C);
}

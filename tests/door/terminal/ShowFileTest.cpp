#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/ShowFile.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace {
const std::string Prompt = "<S>top, <N>onstop, <ENTER> to continue";

// Lines "L1" .. "Ln", each ending with CR LF.
std::string NumberedLines(int Count, const char* LineEnd = "\r\n") {
  std::string Text;
  for (int I = 1; I <= Count; ++I) Text.append("L").append(std::to_string(I)).append(LineEnd);
  return Text;
}

void PushKeys(const std::string& Keys) {
  for (char Ch : Keys) KeyboardPushKey(static_cast<uint8_t>(Ch));
}
}  // namespace

class ShowFile : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorInfo.BaudRate = 0;
    DoorInfo.AnsiEnabled = 1;
    DoorInfo.MinutesAllowed = 60;
    StampStartTimeNow();
    ResetDoorScreen();
    Dir.Enter();
  }

  // Shows the file; a prompt that no key answers lets the inactivity guard end the
  // door, which fails the test here.
  void Show(const std::string& Bytes, bool Paging = true) {
    Dir.Write("show.txt", Bytes);
    try {
      DoorShowFile("show.txt", Paging);
    } catch (const ProgramEnd& End) {
      ADD_FAILURE() << "the door ended with code " << End.Code << " (a prompt nobody answered?)";
    }
  }

  TempDir Dir;
};

TEST_F(ShowFile, PromptEvery24Lines) {
  struct Case {
    const char* Name;
    int Lines;
    bool Paging;
    std::string Keys;   // exactly one answer per prompt
    std::string Last;   // the last line shown, on row 22
  } const Cases[] = {
      {"23 lines: no prompt", 23, true, "", "L23"},
      {"24 lines: a prompt although nothing follows", 24, true, "\r", "L24"},
      {"48 lines: two prompts", 48, true, "\r\r", "L48"},
      {"49 lines", 49, true, "\r\r", "L49"},
      {"other keys are ignored at the prompt", 30, true, "x \n\x1B\r", "L30"},
      {"N: no prompt again", 100, true, "N", "L100"},
      {"n like N", 100, true, "n", "L100"},
      {"without paging", 100, false, "", "L100"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetDoorScreen();
    KeyboardClear();
    PushKeys(C.Keys);
    Show(NumberedLines(C.Lines), C.Paging);
    EXPECT_FALSE(KeyboardHasKey()) << "fewer prompts than expected";
    // Every line went by; an erased prompt leaves the cursor where it began.
    EXPECT_EQ(ScreenLine(22), C.Last);
    EXPECT_EQ(ScreenLine(23), "");
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 23);
  }
}

TEST_F(ShowFile, StopLeavesThePromptAndShowsNoMore) {
  for (const char* Key : {"S", "s"}) {
    ResetDoorScreen();
    PushKeys(std::string("\r") + Key);
    Show(NumberedLines(60));
    EXPECT_FALSE(KeyboardHasKey());
    EXPECT_EQ(ScreenLine(22), "L48");
    EXPECT_EQ(ScreenLine(23), Prompt);
    EXPECT_EQ(ScreenAttr(1, 23), 15);  // white on black
    EXPECT_EQ(TextAttr, 7);            // the colours from before the prompt
    EXPECT_EQ(ConsoleWhereX(), 39);
  }
}

TEST_F(ShowFile, PromptKeepsTheFileColour) {
  // The file leaves cyan on blue in force; the prompt is white, and after it the
  // colour of the file is back.
  PushKeys("\r");
  Show("\x1B[0;36;44m" + NumberedLines(24) + "after\r\n");
  EXPECT_EQ(ScreenLine(22), "after");
  EXPECT_EQ(ScreenAttr(1, 22), 0x13);
}

TEST_F(ShowFile, PromptWithoutAnsiUsesTheCurrentColour) {
  DoorInfo.AnsiEnabled = 0;
  TextAttr = 0x1E;
  PushKeys("S");
  Show(NumberedLines(24));
  EXPECT_EQ(ScreenLine(23), Prompt);
  EXPECT_EQ(ScreenAttr(1, 23), 0x1E);

  // Erasing uses BS and blanks only, so it works without ANSI as well.
  ResetDoorScreen();
  PushKeys("\r");
  Show(NumberedLines(24));
  EXPECT_EQ(ScreenLine(23), "");
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST_F(ShowFile, FileEndsAndLineEnds) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Rows[4];  // screen rows 1..4
    int CursorRow;
  } const Cases[] = {
      {"empty file shows one line end", "", {"", "", "", ""}, 2},
      {"no line end at the end", "a\r\nb", {"a", "b", "", ""}, 3},
      {"DOS line ends", "a\r\nb\r\n", {"a", "b", "", ""}, 3},
      {"0x1A after the last line", "a\r\nb\r\n\x1A", {"a", "b", "", ""}, 3},
      {"nothing after 0x1A is shown", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b", "", ""}, 3},
      {"LF-only line ends", "one\ntwo\nthree\n", {"one", "two", "three", ""}, 4},
      {"CR alone", "one\rtwo\r", {"one", "two", "", ""}, 3},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x", ""}, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetDoorScreen();
    Show(C.Bytes);
    for (int Row = 1; Row <= 4; ++Row) EXPECT_EQ(ScreenLine(Row), C.Rows[Row - 1]) << "row " << Row;
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), C.CursorRow);
  }
}

TEST_F(ShowFile, LongLinesAreCutAt255Bytes) {
  Show(std::string(300, 'x') + "\r\nnext\r\n");
  // 255 bytes fill rows 1-3 and 15 columns of row 4.
  EXPECT_EQ(ScreenLine(4), std::string(15, 'x'));
  EXPECT_EQ(ScreenLine(5), "next");
}

TEST_F(ShowFile, MissingFileShowsNothing) {
  ConsoleGotoXY(7, 7);
  DoorShowFile("no-such-file.ans", true);
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 7);
  EXPECT_EQ(ScreenLine(7), "");
}

TEST_F(ShowFile, UnopenableFileShowsNothing) {
  std::filesystem::create_directory(Dir / "adir");
  ConsoleGotoXY(7, 7);
  DoorShowFile("adir", true);
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 7);
}

TEST_F(ShowFile, ReadErrorAfterTheOpenIsFatal) {
  // Reading a process's own memory at offset 0 fails with EIO once the file is open.
  try {
    DoorShowFile("/proc/self/mem", true);
    ADD_FAILURE() << "the read error was not fatal";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, DosReadFault);
  }
  // No line of the file was shown first; the report names the file.
  EXPECT_EQ(ScreenLine(1), "Fatal I/O error 100 on /proc/self/mem.");
}

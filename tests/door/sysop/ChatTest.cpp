// SPDX-License-Identifier: MIT
// The sysop's chat (F10): the split screen's halves as cells on the local screen and
// as bytes on an in-memory caller line, line mode, and both screens after the chat.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Chat.h"
#include "door/sysop/Status.h"
#include "door/sysop/SysopKeys.h"
#include "door/terminal/Emulator.h"
#include "door/terminal/Output.h"
#include "platform/pc/ComHardware.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Keyboard.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

namespace {
constexpr char Esc = 0x1B;

struct Look {
  std::string Cells;  // the 4000 bytes of the local screen
  int Column = 0, Row = 0;
  uint8_t Attr = 0;
};

Look LookNow() { return Look{ScreenBytes4000(), ConsoleWhereX(), ConsoleWhereY(), TextAttr}; }

std::string CellsRow(const std::string& Cells, int Row, int Column = 1, int Columns = 80) {
  std::string Text;
  for (int C = Column; C < Column + Columns; ++C) Text += Cells[static_cast<std::size_t>((Row - 1) * 160 + (C - 1) * 2)];
  return Text;
}

std::string Trimmed(std::string Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachMemoryLine(1, Line);
    ComOpen(1);
    ComSetParams(2400, 8, 0, 1);
    DoorInfo.BaudRate = 2400;
    DoorInfo.MinutesAllowed = 60;
    Reset();
  }

  // A fresh screen and keyboard for the next case of a table.
  void Reset() {
    DoorInfo.AnsiEnabled = Ansi;
    KeyboardClear();
    StampStartTimeNow();
    ResetDoorScreen();
    InChat = false;
    MemoryLineSetCarrier(Line, true);
    Offset = 0;
  }

  // What a chat that ended the door left in the UART goes to this test's line, which
  // then leaves the port.
  void TearDown() override {
    InChat = false;
    (void)MemoryLineSent(Line);
    DetachCallerLine(1);
  }

  // Each step runs a tenth of a second after the one before, while the chat waits.
  void Then(std::function<void()> Step) { FakeClockAfterMs(Offset += 100, std::move(Step)); }
  void Sysop(const std::string& Keys) {
    Then([Keys] {
      for (const char Ch : Keys) KeyboardPushKey(static_cast<uint8_t>(Ch));
    });
  }
  void SysopExtended(uint8_t Scan) {
    Then([Scan] { KeyboardPushExtended(Scan); });
  }
  void Caller(const std::string& Bytes) {
    Then([this, Bytes] { MemoryLineQueue(Line, Bytes); });
  }
  // The screen as it stands at this step, before the chat ends.
  void LookAt(Look& Into) {
    Then([&Into] { Into = LookNow(); });
  }

  // Ends the chat with the sysop's ESC after the steps, runs it, and returns what the
  // caller received meanwhile.
  std::string RunChat() {
    Sysop(std::string(1, Esc));
    MemoryLineSent(Line).clear();
    ChatMode();
    RunServicePasses(4);
    return MemoryLineSent(Line);
  }

  // The caller's terminal, shown by the same emulator on a screen of its own: the
  // local screen is put aside and given back.
  static std::string CallerScreenAfter(const std::string& Start, const std::string& Bytes) {
    const std::string Local = ScreenBytes4000();
    const int X = ConsoleWhereX(), Y = ConsoleWhereY();
    const uint8_t Attr = TextAttr;
    RestoreScreen(Start);
    for (std::size_t At = 0; At < Bytes.size(); At += Str255::MaxLength) LocalWrite(Bytes.substr(At, Str255::MaxLength));
    const std::string Remote = ScreenBytes4000();
    RestoreScreen(Local);
    ConsoleGotoXY(X, Y);
    TextAttr = Attr;
    return Remote;
  }

  static void RestoreScreen(const std::string& Cells) {
    std::memcpy(VideoMemory(ColorTextSegment), Cells.data(), Cells.size());
    ConsoleSetWindow(1, 1, 80, 23);
    PendingEscape = Str255();
  }

  MemoryLine Line;
  int64_t Offset = 0;
  uint8_t Ansi = 1;
};

// A screen for the door to come back to: every cell differs from its neighbours, in
// colours that change along the rows, the cursor in the middle.
void PaintBefore() {
  FillRows(1, 23, ' ');
  uint8_t* Mem = VideoMemory(ColorTextSegment);
  for (int I = 0; I < 23 * 80; ++I) {
    Mem[I * 2] = static_cast<uint8_t>('a' + I % 26);
    Mem[I * 2 + 1] = static_cast<uint8_t>(I / 40 % 2 == 0 ? 0x1E : 0x4A);
  }
  ConsoleGotoXY(17, 9);
  TextAttr = 0x1E;
}

TEST_F(Chat, SplitScreenOpensWithTheRuleAndTheSysopAtTheTop) {
  Look Open;
  LookAt(Open);
  RunChat();
  EXPECT_EQ(CellsRow(Open.Cells, 11, 1, 32), std::string(32, '\xCD'));
  EXPECT_EQ(CellsRow(Open.Cells, 11, 33, 13), "[ Chat Mode ]");
  EXPECT_EQ(CellsRow(Open.Cells, 11, 46, 35), std::string(35, '\xCD'));
  const auto AttrAt = [&Open](int Column) { return static_cast<uint8_t>(Open.Cells[(10 * 80 + Column - 1) * 2 + 1]); };
  EXPECT_EQ(AttrAt(1), 14);
  EXPECT_EQ(AttrAt(33), 14);
  EXPECT_EQ(AttrAt(34), 10);
  EXPECT_EQ(AttrAt(44), 10);
  EXPECT_EQ(AttrAt(45), 14);
  EXPECT_EQ(AttrAt(80), 14);
  for (int Row = 1; Row <= 23; ++Row)
    if (Row != 11) {
      EXPECT_EQ(Trimmed(CellsRow(Open.Cells, Row)), "") << Row;
    }
  EXPECT_EQ(Open.Column, 1);
  EXPECT_EQ(Open.Row, 1);
  EXPECT_EQ(Open.Attr, 15);
  EXPECT_FALSE(InChat);
}

TEST_F(Chat, BothHalvesTypeInTheirOwnColourAndPlace) {
  Look During;
  Sysop("Hi there");
  Caller("Hello");
  Sysop("!");
  Caller(" sysop");
  LookAt(During);
  const std::string Sent = RunChat();
  EXPECT_EQ(CellsRow(During.Cells, 1, 1, 10), "Hi there! ");
  EXPECT_EQ(CellsRow(During.Cells, 12, 1, 12), "Hello sysop ");
  EXPECT_EQ(static_cast<uint8_t>(During.Cells[1]), 15);
  EXPECT_EQ(static_cast<uint8_t>(During.Cells[11 * 160 + 1]), 11);
  EXPECT_EQ(During.Column, 12);
  EXPECT_EQ(During.Row, 12);
  // The caller's terminal shows the same chat.
  const std::string Remote = CallerScreenAfter(std::string(4000, '\0'), Sent.substr(0, Sent.rfind("\x1b[2J")));
  for (int Row = 1; Row <= 21; ++Row) EXPECT_EQ(CellsRow(Remote, Row), CellsRow(During.Cells, Row)) << Row;
}

// A line of a half holds 79 typed characters; what comes after them is wrapped.
TEST_F(Chat, WordWrapAtTheEndOfALine) {
  struct Case {
    const char* Name;
    std::string Typed;
    std::string Row1;
    std::string Row2;
    int Column;  // where typing goes on, on row 2
  };
  const std::string Words = std::string(70, 'w') + " " + std::string(8, 'x');  // 79 characters
  const Case Cases[] = {
      {"a letter carries the last word", Words + "y", std::string(70, 'w'), std::string(8, 'x') + "y", 10},
      {"no blank: the letter starts the line", std::string(79, 'z') + "q", std::string(79, 'z'), "q", 2},
      {"a blank in column 79", std::string(78, 'b') + " c", std::string(78, 'b'), "c", 2},
      {"a blank in column 80", Words + " c", Words, "c", 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Reset();
    Look During;
    Sysop(C.Typed);
    LookAt(During);
    const std::string Sent = RunChat();
    EXPECT_EQ(Trimmed(CellsRow(During.Cells, 1)), C.Row1);
    EXPECT_EQ(Trimmed(CellsRow(During.Cells, 2)), C.Row2);
    EXPECT_EQ(During.Row, 2);
    EXPECT_EQ(During.Column, C.Column);
    EXPECT_EQ(CellsRow(During.Cells, 1, 80, 1), " ") << "column 80 is never typed on";
    const std::string Remote = CallerScreenAfter(std::string(4000, '\0'), Sent.substr(0, Sent.rfind("\x1b[2J")));
    EXPECT_EQ(Trimmed(CellsRow(Remote, 1)), C.Row1);
    EXPECT_EQ(Trimmed(CellsRow(Remote, 2)), C.Row2);
  }
}

TEST_F(Chat, CarriageReturnAtTheLastRowKeepsFourRows) {
  Look Sysops, Callers;
  std::string Lines;
  for (char Ch = 'a'; Ch <= 'j'; ++Ch) Lines += std::string(3, Ch) + "\r";
  Sysop(Lines + "S");
  LookAt(Sysops);
  Caller(Lines + "C");
  LookAt(Callers);
  const std::string Sent = RunChat();

  const auto Expect = [](const Look& L, int First, char Last) {
    const std::string Kept[] = {"ggg", "hhh", "iii", "jjj"};
    for (int I = 0; I < 4; ++I) {
      EXPECT_EQ(Trimmed(CellsRow(L.Cells, First + I)), Kept[I]) << First + I;
      EXPECT_EQ(static_cast<uint8_t>(L.Cells[(First + I - 1) * 160 + 1]), First == 1 ? 15 : 11);
    }
    EXPECT_EQ(Trimmed(CellsRow(L.Cells, First + 4)), std::string(1, Last));
    for (int Row = First + 5; Row <= First + 9; ++Row) EXPECT_EQ(Trimmed(CellsRow(L.Cells, Row)), "") << Row;
    EXPECT_EQ(L.Row, First + 4);
    EXPECT_EQ(L.Column, 2);
  };
  Expect(Sysops, 1, 'S');
  Expect(Callers, 12, 'C');
  EXPECT_EQ(CellsRow(Callers.Cells, 11, 33, 13), "[ Chat Mode ]") << "the rule stays";
  EXPECT_EQ(Trimmed(CellsRow(Callers.Cells, 1)), "ggg") << "the sysop's half stays";
  const std::string Remote = CallerScreenAfter(std::string(4000, '\0'), Sent.substr(0, Sent.rfind("\x1b[2J")));
  for (int Row = 1; Row <= 21; ++Row) EXPECT_EQ(CellsRow(Remote, Row), CellsRow(Callers.Cells, Row)) << Row;
}

TEST_F(Chat, BackspaceFormFeedAndEscape) {
  Look During;
  Sysop("\bab\b\x0c" "c");    // BS at column 1 does nothing; FF is ignored
  Caller("\b\x0c" "xy\x7f");  // a terminal's backspace key sends DEL
  Caller(std::string(1, Esc) + "ez");  // the caller's ESC and one byte: one key, passed over
  Sysop("d");
  LookAt(During);
  RunChat();
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 1)), "acd");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 12)), "xz");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 2)), "");
  EXPECT_EQ(During.Row, 1);
  EXPECT_EQ(During.Column, 4);
}

// An extended key is acted on and the chat goes on: the caller's next byte is the
// caller's, not taken for the sysop's.
TEST_F(Chat, FunctionKeysActDuringTheChat) {
  Look During;
  Sysop("s");
  SysopExtended(ScanF7);
  SysopExtended(ScanF10);
  Caller("c");
  LookAt(During);
  RunChat();
  EXPECT_EQ(DoorInfo.MinutesAllowed, 65);
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 1)), "s");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 12)), "c");
  EXPECT_EQ(CellsRow(During.Cells, 11, 33, 13), "[ Chat Mode ]");
}

TEST_F(Chat, LocalModeNeverActivatesTheCallersHalf) {
  DoorInfo.BaudRate = 0;
  Look During;
  MemoryLineQueue(Line, "caller");
  Sysop("sysop");
  LookAt(During);
  const std::string Sent = RunChat();
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 1)), "sysop");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 12)), "");
  EXPECT_EQ(Sent, "");
}

TEST_F(Chat, BothScreensAreRepaintedAfterTheChat) {
  for (const uint8_t WithAnsi : {1, 0}) {
    SCOPED_TRACE(WithAnsi ? "split screen" : "line mode");
    Ansi = WithAnsi;
    Reset();
    PaintBefore();
    const std::string Before = ScreenBytes4000();
    Sysop("some words\r");
    Caller("more words\r");
    MemoryLineSent(Line).clear();
    const std::string Sent = RunChat();
    for (int Row = 1; Row <= 23; ++Row)
      for (int Col = 1; Col <= (Row == 23 ? 78 : 80); ++Col) {
        const std::size_t At = static_cast<std::size_t>((Row - 1) * 160 + (Col - 1) * 2);
        ASSERT_EQ(ScreenBytes4000()[At], Before[At]) << Col << "," << Row;
        if (Ansi) {
          ASSERT_EQ(ScreenBytes4000()[At + 1], Before[At + 1]) << Col << "," << Row;
        }
      }
    if (Ansi) {
      EXPECT_EQ(ConsoleWhereX(), 17);
      EXPECT_EQ(ConsoleWhereY(), 9);
      EXPECT_EQ(TextAttr, 0x1E);
    }
    // The caller's terminal, from the clear screen on, shows the same rows.
    const std::size_t Clear = Sent.rfind(Ansi ? "\x1b[2J" : "\x0c");
    ASSERT_NE(Clear, std::string::npos);
    const std::string Remote = CallerScreenAfter(std::string(4000, '\0'), Sent.substr(Clear));
    for (int Row = 1; Row <= 22; ++Row) EXPECT_EQ(CellsRow(Remote, Row), CellsRow(Before, Row)) << Row;
    EXPECT_EQ(CellsRow(Remote, 23, 1, 78), CellsRow(Before, 23, 1, 78));
  }
}

class LineModeChat : public Chat {
 protected:
  LineModeChat() { Ansi = 0; }
};

TEST_F(LineModeChat, BothSidesTypeIntoOneText) {
  Look During;
  Sysop("hello\r");
  Caller("hi\rtherex\x7f");  // DEL erases as BS does
  LookAt(During);
  RunChat();
  // Opened two rows down, after the probe, whose answer is not awaited here.
  int Row = 1;
  while (Row < 23 && Trimmed(CellsRow(During.Cells, Row)) != "Chat mode entered..........") ++Row;
  ASSERT_LT(Row, 23);
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 2)), "hello");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 3)), "");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 4)), "hi");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 6)), "there");
}

TEST_F(LineModeChat, WrapCarriesTheLastWordFromColumn80) {
  // Column 1 is not looked at for a blank.
  struct Case {
    const char* Name;
    std::string Typed;
    std::string First;
    std::string Second;
  };
  const std::string Words = std::string(70, 'w') + " " + std::string(8, 'x');  // 79 characters
  const Case Cases[] = {
      {"last word carried", Words + "y", std::string(70, 'w'), std::string(8, 'x') + "y"},
      {"no blank: column 80 is written", std::string(79, 'z') + "q", std::string(79, 'z') + "q", ""},
      {"blank only in column 1", " " + std::string(78, 'z') + "q", " " + std::string(78, 'z') + "q", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Reset();
    for (const char Ch : C.Typed) LineChatWrap(static_cast<uint8_t>(Ch));
    EXPECT_EQ(Trimmed(ScreenRow(1)), C.First);
    EXPECT_EQ(Trimmed(ScreenRow(2)), C.Second);
  }
}

TEST_F(LineModeChat, CarrierLossEndsTheDoorAtOnce) {
  Sysop("abc");
  Then([this] { MemoryLineSetCarrier(Line, false); });
  Sysop("def");
  try {
    ChatMode();
    ADD_FAILURE() << "the chat returned";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, 0);
  }
  std::string Text;
  for (int Row = 1; Row <= 23; ++Row) Text += ScreenLine(Row) + "\n";
  EXPECT_NE(Text.find("abc"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("def"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Carrier"), std::string::npos) << "no message";
  KeyboardClear();
}

TEST_F(LineModeChat, StatusRowsRefreshedAboutOnceAMinute) {
  DrawStatusLine(true);
  Then([] { FakeClockAdvanceMs(125'000); });
  Look During;
  LookAt(During);
  RunChat();
  EXPECT_NE(CellsRow(During.Cells, 24).find("Time On  :   2"), std::string::npos) << CellsRow(During.Cells, 24);
}
// A hang-up while nobody types: the split screen's wait notices it and ends the door
// with the carrier message, as DoorGetKey does; the sysop's ESC much later would have
// ended the chat instead.
TEST_F(Chat, HangUpWhileTheSplitScreenWaitsEndsWithTheCarrierMessage) {
  Look During;
  Sysop("abc");
  Caller("hi");
  LookAt(During);
  Then([this] { MemoryLineSetCarrier(Line, false); });
  // The sysop's ESC ten minutes on, unless the door has ended by then.
  auto Running = std::make_shared<bool>(true);
  FakeClockAfterMs(Offset + 600'000, [Running] {
    if (*Running) KeyboardPushKey(Esc);
  });
  const int64_t HangUpNs = FakeClockNow() + Offset * 1'000'000;
  try {
    ChatMode();
    ADD_FAILURE() << "the chat returned";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Reason, EndReason::CarrierLost);
  }
  *Running = false;
  EXPECT_LT(FakeClockNow() - HangUpNs, 2 * NsPerSecond) << "ended by the sysop's key, not the hang-up";
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 12)), "hi");
  EXPECT_EQ(ScreenLine(22), "Loss of Carrier Detected!  Returning to BBS!");
  KeyboardClear();
}

// A caller's escape sequences are single keys the chat passes over: nothing of them
// reaches either screen, the rule and both halves stay; a TAB is a blank.
TEST_F(Chat, CallersEscapeSequencesReachNeitherScreen) {
  const std::string Sequences[] = {"\x1b[2J", "\x1b[A", "\x1b[5;1H", "\x1b" "c", "\x1bOA", "\x1b[1;31m", "\x1b[?25l"};
  Look During;
  Sysop("top");
  std::string Typed = "a";
  for (const std::string& Seq : Sequences) Typed += Seq + "b";
  Caller(Typed + "\tc");
  LookAt(During);
  const std::string Sent = RunChat();
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 12)), "abbbbbbb c");
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, 1)), "top");
  EXPECT_EQ(CellsRow(During.Cells, 11, 33, 13), "[ Chat Mode ]");
  EXPECT_EQ(During.Row, 12);
  EXPECT_EQ(During.Column, 11);
  for (int Row = 13; Row <= 21; ++Row) EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row)), "") << Row;
  // The caller's own terminal shows the same.
  const std::string Remote = CallerScreenAfter(std::string(4000, '\0'), Sent.substr(0, Sent.rfind("\x1b[2J")));
  for (int Row = 1; Row <= 21; ++Row) EXPECT_EQ(CellsRow(Remote, Row), CellsRow(During.Cells, Row)) << Row;
  for (const std::string& Seq : Sequences)
    if (Seq != "\x1b[2J") {
      EXPECT_EQ(Sent.find(Seq), std::string::npos) << Seq.substr(1);
    }
}

TEST_F(LineModeChat, CallersEscapeSequencesReachNeitherScreen) {
  Look During;
  Caller("go\x1b[2J\x1b[H\x1b" "cne\x0c");
  LookAt(During);
  const std::string Sent = RunChat();
  int Row = 1;
  while (Row < 23 && Trimmed(CellsRow(During.Cells, Row)) != "Chat mode entered..........") ++Row;
  ASSERT_LT(Row, 23) << "the screen was wiped";
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 2)), "gone");
  EXPECT_EQ(Sent.find('\x1b'), std::string::npos);
  EXPECT_EQ(Sent.find('\x0c', Sent.find("gone")), Sent.rfind('\x0c')) << "only the repaint's clear screen";
}

// Line mode does not use a probe's answer, so none is sent: no stall, and the caller's
// first key is the caller's.
TEST_F(LineModeChat, OpensWithoutTheAnsiProbe) {
  Look During;
  Caller("\x1b[12;40Rok");  // what a terminal would answer, had it been asked
  LookAt(During);
  const std::string Sent = RunChat();
  EXPECT_EQ(Sent.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(Sent.find("\b \b\b \b\b \b\b \b"), std::string::npos);
  int Row = 1;
  while (Row < 23 && Trimmed(CellsRow(During.Cells, Row)) != "Chat mode entered..........") ++Row;
  ASSERT_LT(Row, 23);
  EXPECT_EQ(Trimmed(CellsRow(During.Cells, Row + 2)), "ok");
}
}  // namespace

// SPDX-License-Identifier: MIT
// The output path and key input with a remote caller on COM1: what the caller's line
// receives, and the caller's bytes and carrier as DoorGetKey sees them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/line/LineFilter.h"
#include "platform/pc/Clock.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Keyboard.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "wall/Wall.h"

class RemoteTerminal : public ::testing::Test {
 protected:
  // The caller's line as the door opens every line: Enter taken as CR.
  void SetUp() override {
    Filtered = StackLineFilters(MemoryLineSeam(Line), false, Utf8Choice::None);
    AttachCallerLine(1, Filtered);
    ComOpen(1);
    ComSetParams(2400, 8, 0, 1);
    DoorInfo.BaudRate = 2400;
    DoorInfo.AnsiEnabled = 1;
    DoorInfo.MinutesAllowed = 60;
    StampStartTimeNow();
    ResetDoorScreen();
  }

  // What the caller has received since the last call.
  std::string Received() {
    RunServicePasses(4);
    std::string Got = MemoryLineSent(Line);
    MemoryLineSent(Line).clear();
    return Got;
  }

  void CallerTypes(const std::string& Bytes) {
    MemoryLineQueue(Line, Bytes);
    for (int I = 0; I < 50 && !Line.Incoming.empty(); ++I) RunServicePasses(1);
    RunServicePasses(4);
  }

  int EndCode() {
    try {
      DoorGetKey();
    } catch (const ProgramEnd& End) {
      return End.Code;
    }
    ADD_FAILURE() << "DoorGetKey returned instead of ending the door";
    return -1;
  }

  void TearDown() override {
    DetachCallerLine(1);
    Filtered.Close(Filtered.Ctx);
  }

  MemoryLine Line;
  CallerLine Filtered;
};

TEST_F(RemoteTerminal, LineEndInGreyBetweenTheColourSequences) {
  DoorSetColor(14, 0);
  EXPECT_EQ(Received(), "\x1B[0;1;33;40m");
  DoorPrintLn("Hi");
  EXPECT_EQ(Received(), "Hi\x1B[0;37;40m\r\n\x1B[0;1;33;40m");
  DoorSetColor(15, 1);
  EXPECT_EQ(Received(), "\x1B[0;1;37;44m");
  DoorSetColor(14, 8);
  EXPECT_EQ(Received(), "\x1B[0;5;1;33;40m");
  DoorPrintLn("");
  EXPECT_EQ(Received(), "\x1B[0;37;40m\r\n\x1B[0;5;1;33;40m");
}

TEST_F(RemoteTerminal, BothEndsGetTheSameBytes) {
  const std::string Text = "a\x1B[1;31mb\tc\x08\x07\xDB";
  DoorPrint(Text);
  EXPECT_EQ(Received(), Text);
  DoorGotoXY(5, 30);
  EXPECT_EQ(Received(), "\x1B[30;5H");
  DoorGotoXY(1, 23);
  EXPECT_EQ(Received(), "\x1B[23;1H");
  DoorGotoXY(-3, 0);
  EXPECT_EQ(Received(), "\x1B[0;-3H");
  DoorClearScreen();
  // Cleared and homed on every ANSI terminal; the status rows are drawn locally only.
  EXPECT_EQ(Received(), "\x1B[2J\x1B[H");
}

TEST_F(RemoteTerminal, WithoutAnsiOnlyTextAndLineEndsAreSent) {
  DoorInfo.AnsiEnabled = 0;
  TextAttr = 0x1F;
  DoorSetColor(14, 0);
  DoorGotoXY(1, 1);
  EXPECT_EQ(Received(), "");
  DoorPrintLn("plain");
  EXPECT_EQ(Received(), "plain\r\n");
  DoorClearScreen();
  EXPECT_EQ(Received(), "\x0C");
  EXPECT_EQ(TextAttr, 0x1F);
}

TEST_F(RemoteTerminal, LocalModeSendsNothingThroughAnOpenPort) {
  DoorInfo.BaudRate = 0;
  DoorPrintLn("local");
  DoorSetColor(12, 0);
  DoorClearScreen();
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(TextAttr, 12);
}

TEST_F(RemoteTerminal, CallerBytesAreReturnedWithoutDelay) {
  CallerTypes("abc");
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(DoorGetKey(), 'a');
  EXPECT_EQ(DoorGetKey(), 'b');
  EXPECT_EQ(DoorGetKey(), 'c');
  EXPECT_EQ(FakeClockNow(), Start);
}

// Typed at once, announced once: what the filters hold back (read ahead, put back for
// them to see, a byte that may start a character) keeps the port asking the line until
// it is all in.
TEST_F(RemoteTerminal, EverythingTypedAtOnceArrivesInOrder) {
  struct Case {
    const char* Name;
    std::string Typed;
    std::string Keys;
  } const Cases[] = {
      {"more keys than the FIFO holds", "abcdefghijklmnopqrstuvwxyz0123456789ABCD", "abcdefghijklmnopqrstuvwxyz0123456789ABCD"},
      {"line ends among the keys", std::string("ab\r\ncd\r\0ef\ng", 12), "ab\rcd\ref\rg"},
      {"flow control among the keys", "ab\x13" "cd\x11" "ef", "abcdef"},
      {"flow control before more keys than the FIFO holds", "\x11" "abcdefghijklmnopqrstuvwxyz0123456789",
       "abcdefghijklmnopqrstuvwxyz0123456789"},
      {"a byte that starts no character", "ab\xC3" "cd", "ab\xC3" "cd"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    MemoryLineQueue(Line, C.Typed);
    std::string Got;
    for (int Pass = 0; Pass < 20; ++Pass) {
      RunServicePasses(1);
      while (ComCharReady()) Got += static_cast<char>(ComReadChar());
    }
    EXPECT_EQ(Got, C.Keys);
  }
}

TEST_F(RemoteTerminal, LocalKeyIsPreferred) {
  CallerTypes("r");
  KeyboardPushKey('l');
  EXPECT_EQ(DoorGetKey(), 'l');
  EXPECT_EQ(DoorGetKey(), 'r');
}

TEST_F(RemoteTerminal, ByteArrivingDuringTheWait) {
  FakeClockAfterMs(30'000, [this] { MemoryLineQueue(Line, "z"); });
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(DoorGetKey(), 'z');
  EXPECT_LT(FakeClockNow() - Start, 32 * NsPerSecond);
}

// The guards run on the passes of a wait that find no key. A key from either end that
// wakes the door in the second the caller's time runs out is taken; the next wait ends
// the door on its first pass, before it sleeps.
TEST_F(RemoteTerminal, AKeyThatWakesTheWaitIsTakenBeforeTheGuards) {
  struct Case {
    const char* End;
    std::function<void(MemoryLine&)> Type;
  } const Cases[] = {
      {"caller", [](MemoryLine& L) { MemoryLineQueue(L, "z"); }},
      {"sysop", [](MemoryLine&) { KeyboardPushKey('z'); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.End);
    FakeClockSetTime(12, 0, 0);
    StampStartTimeNow();
    ResetDoorScreen();
    DoorInfo.MinutesAllowed = 1;
    FakeClockAfterMs(60'000, [this, &C] { C.Type(Line); });
    EXPECT_EQ(DoorGetKey(), 'z');
    const int64_t Start = FakeClockNow();
    EXPECT_EQ(Start, (12 * 3600 + 60) * NsPerSecond);
    EXPECT_EQ(EndCode(), 0);
    EXPECT_EQ(ScreenLine(22), "Sorry, your time has expired!");
    // The farewell pause, and no sleep before it.
    EXPECT_GE(FakeClockNow() - Start, NsPerSecond);
    EXPECT_LT(FakeClockNow() - Start, 2 * NsPerSecond);
  }
}

TEST_F(RemoteTerminal, CarrierLossEndsTheDoorAtTheStartOfAWait) {
  MemoryLineSetCarrier(Line, false);
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(EndCode(), 0);
  EXPECT_LT(FakeClockNow() - Start, NsPerSecond);  // no farewell pause
  EXPECT_EQ(Received(), "\x1B[23;1H\x1B[0;1;33;40m\x1B[0;37;40m\r\n\x1B[0;1;33;40m"
                        "Loss of Carrier Detected!  Returning to BBS!\x1B[0;37;40m\r\n\x1B[0;1;33;40m");
  EXPECT_EQ(ScreenLine(22), "Loss of Carrier Detected!  Returning to BBS!");
}

TEST_F(RemoteTerminal, CarrierDroppingDuringTheWaitEndsTheDoorAtOnce) {
  // The modem lines of a serial device are read at every MSR read, an announcing line's
  // when it says so: both are seen as soon as the wait wakes.
  for (const bool Announced : {true, false}) {
    SCOPED_TRACE(Announced ? "announced" : "read at every access");
    Line.AnnouncesModemStatus = Announced;
    AttachMemoryLine(1, Line);
    ResetDoorScreen();
    MemoryLineSent(Line).clear();
    FakeClockAfterMs(10'000, [this] { MemoryLineSetCarrier(Line, false); });
    const int64_t Start = FakeClockNow();
    EXPECT_EQ(EndCode(), 0);
    EXPECT_EQ(ScreenLine(22), "Loss of Carrier Detected!  Returning to BBS!");
    EXPECT_LT(FakeClockNow() - Start, 11 * NsPerSecond);  // no farewell pause either
    EXPECT_NE(Received().find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
    MemoryLineSetCarrier(Line, true);
  }
}

TEST_F(RemoteTerminal, BytesSentBeforeTheHangUpAreReadFirst) {
  // Below the FIFO's trigger level the bytes wait in the UART for the character
  // time-out when the carrier is already gone; a key typed before the wait began is in
  // the ring. Both are read before the carrier ends the door.
  CallerTypes("k");
  FakeClockAfterMs(5'000, [this] {
    MemoryLineQueue(Line, "ab");
    MemoryLineSetCarrier(Line, false);
  });
  EXPECT_EQ(DoorGetKey(), 'k');
  EXPECT_EQ(DoorGetKey(), 'a');
  EXPECT_EQ(DoorGetKey(), 'b');
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(ScreenLine(22), "Loss of Carrier Detected!  Returning to BBS!");
}

TEST_F(RemoteTerminal, SysopKeyActsDuringARemoteWait) {
  KeyboardPushExtended(ScanF7);
  CallerTypes("q");
  EXPECT_EQ(DoorGetKey(), 'q');
  EXPECT_EQ(DoorInfo.MinutesAllowed, 65);
}

// What the caller types for a line, read by read, against the lines returned, the
// bytes echoed to the caller and the line the local screen shows.
TEST_F(RemoteTerminal, InputLineFromTheCallersTerminal) {
  using namespace std::string_literals;
  struct Case {
    const char* Name;
    std::vector<std::string> Reads;  // each one arrives as the next line is asked for
    std::vector<std::string> Lines;
    std::string Echo;
    std::string Shown;  // the first row of the local screen
    int16_t MaxLen = 10;
  } const Cases[] = {
      {"DEL erases", {"ab\x7f" "c\r"}, {"ac"}, "ab\b \bc\r\n", "ac"},
      {"BS erases", {"ab\b\bc\r"}, {"c"}, "ab\b \b\b \bc\r\n", "c"},
      {"an erase on an empty line echoes nothing", {"\x7f\bx\x7f\x7f\r"}, {""}, "x\b \b\r\n", ""},
      {"an erase makes room on a full line", {"abc\x7f" "d\r"}, {"ad"}, "ab\b \bd\r\n", "ad", 2},
      {"CR LF is one Enter", {"ab\r\ncd\r\n"}, {"ab", "cd"}, "ab\r\ncd\r\n", "ab"},
      {"CR NUL is one Enter", {"ab\r\0cd\r\0"s}, {"ab", "cd"}, "ab\r\ncd\r\n", "ab"},
      {"a lone LF is Enter", {"ab\ncd\n"}, {"ab", "cd"}, "ab\r\ncd\r\n", "ab"},
      {"LF after CR split over two reads", {"ab\r", "\ncd\r"}, {"ab", "cd"}, "ab\r\ncd\r\n", "ab"},
      {"NUL after CR split over two reads", {"ab\r", "\0cd\r"s}, {"ab", "cd"}, "ab\r\ncd\r\n", "ab"},
      {"CR CR LF is two Enters", {"\r\r\nx\r"}, {"", "", "x"}, "\r\n\r\nx\r\n", ""},
      {"NUL and LF inside a line", {"a\0b\n"s}, {"a\0b"s}, "a\0b\r\n"s, "ab"},
  };
  DoorInfo.AnsiEnabled = 0;  // line ends are then CR LF alone
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetDoorScreen();
    (void)Received();
    for (std::size_t I = 0; I < C.Lines.size(); ++I) {
      if (I < C.Reads.size()) CallerTypes(C.Reads[I]);
      EXPECT_EQ(DoorInputLine(C.MaxLen).Str(), C.Lines[I]);
    }
    EXPECT_EQ(Received(), C.Echo);
    EXPECT_EQ(ScreenLine(1), C.Shown);
    EXPECT_FALSE(ComCharReady());
  }
}

// The pauses of the title and the credits end at the caller's hang-up, not two seconds
// later: the node is free at once.
TEST_F(RemoteTerminal, HangUpEndsAPauseAtOnce) {
  struct Case {
    const char* Name;
    void (*Run)();
  } const Cases[] = {
      {"the credits", [] { ShowCredits(); }},
      {"the door's pause", [] { DoorPause(2000); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    MemoryLineSetCarrier(Line, true);
    RunServicePasses(4);
    FakeClockAfterMs(300, [this] { MemoryLineSetCarrier(Line, false); });
    const int64_t Start = FakeClockNow();
    C.Run();
    const int64_t Ms = (FakeClockNow() - Start) / 1'000'000;
    EXPECT_GE(Ms, 300);
    EXPECT_LE(Ms, 400);
  }
  MemoryLineSetCarrier(Line, true);
}

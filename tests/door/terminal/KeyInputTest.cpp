#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/machine/Multitasker.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/Input.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/Keyboard.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"

// Local mode throughout: the guards are the same for a remote caller, whose carrier
// and receive ring come with the serial driver.
class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorInfo.BaudRate = 0;
    DoorInfo.AnsiEnabled = 1;
    DoorInfo.MinutesAllowed = 60;
    StartAt(12, 0, 0);
    ResetDoorScreen();
  }

  static void StartAt(int Hour, int Minute, int Second) {
    FakeClockSetTime(Hour, Minute, Second);
    StartHour = static_cast<int16_t>(Hour);
    StartMinute = static_cast<int16_t>(Minute);
    StartSecond = static_cast<int16_t>(Second);
  }

  static double SecondsSince(int64_t StartNs) { return static_cast<double>(FakeClockNow() - StartNs) / NsPerSecond; }

  // Runs DoorGetKey until the door ends; returns the exit code.
  static int EndCode() {
    try {
      DoorGetKey();
    } catch (const ProgramEnd& End) {
      return End.Code;
    }
    ADD_FAILURE() << "DoorGetKey returned instead of ending the door";
    return -1;
  }

  // The ending message, written at row 23 and scrolled up by its own line end.
  static void ExpectEnding(const std::string& Message) {
    EXPECT_EQ(ScreenLine(22), Message);
    EXPECT_EQ(ScreenAttr(1, 22), 14);
    EXPECT_EQ(ScreenLine(23), "");
  }
};

TEST_F(KeyInput, WaitingKeyIsTakenWithoutAGuardPass) {
  DoorInfo.MinutesAllowed = 0;  // the time guard would end the door on its first pass
  KeyboardPushKey('x');
  EXPECT_EQ(DoorGetKey(), 'x');
}

TEST_F(KeyInput, TimeAlreadyUsedUpEndsTheFirstPass) {
  DoorInfo.MinutesAllowed = 0;
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(EndCode(), 0);
  ExpectEnding("Sorry, your time has expired!");
  // Only the farewell pause and at most a second of waiting for a key went by.
  EXPECT_GE(SecondsSince(Start), 1.0);
  EXPECT_LE(SecondsSince(Start), 2.0);
}

TEST_F(KeyInput, TimeRunsOutDuringTheWait) {
  DoorInfo.MinutesAllowed = 2;
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(EndCode(), 0);
  ExpectEnding("Sorry, your time has expired!");
  // Two minutes online, then the one-second farewell; the first inactivity period
  // (61 s) ended meanwhile without ending the door.
  EXPECT_GE(SecondsSince(Start), 121.0);
  EXPECT_LE(SecondsSince(Start), 122.0);
}

TEST_F(KeyInput, ThreePeriodsOf61SecondsEndTheDoor) {
  struct Case {
    const char* Name;
    int Hour, Minute, Second;
  } const Cases[] = {
      {"midday", 12, 0, 0},
      {"across midnight", 23, 59, 0},  // the periods end at 00:00:01, 00:01:02, 00:02:03
      {"ending exactly at midnight", 23, 56, 57},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StartAt(C.Hour, C.Minute, C.Second);
    ResetDoorScreen();
    const int64_t Start = FakeClockNow();
    EXPECT_EQ(EndCode(), 0);
    ExpectEnding("Keyboard input time has expired!");
    // 3 x 61 s, then the farewell second.
    EXPECT_GE(SecondsSince(Start), 184.0);
    EXPECT_LT(SecondsSince(Start), 185.0);
    // The status line was refreshed at the end of the last period: 3 minutes online.
    EXPECT_EQ(ScreenRow(24, 66, 14), "Time On  :   3");
  }
}

TEST_F(KeyInput, ExtendedKeyRestartsTheInactivityCount) {
  FakeClockAfterMs(150'000, [] { KeyboardPushExtended(ScanF8); });  // no sysop function
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(EndCode(), 0);
  ExpectEnding("Keyboard input time has expired!");
  EXPECT_GE(SecondsSince(Start), 150.0 + 184.0);
  EXPECT_LT(SecondsSince(Start), 150.0 + 186.0);
}

TEST_F(KeyInput, KeyArrivingDuringTheWaitIsReturned) {
  FakeClockAfterMs(170'000, [] { KeyboardPushKey('q'); });
  const int64_t Start = FakeClockNow();
  EXPECT_EQ(DoorGetKey(), 'q');
  EXPECT_GE(SecondsSince(Start), 170.0);
  EXPECT_LT(SecondsSince(Start), 172.0);
  // Two periods ended and redrew the status line with the time online.
  EXPECT_EQ(ScreenRow(24, 66, 14), "Time On  :   2");
}

TEST_F(KeyInput, SysopKeysActAtTheWaitAndTheWaitGoesOn) {
  KeyboardPushExtended(ScanF7);
  KeyboardPushExtended(ScanHome);
  KeyboardPushKey('k');
  EXPECT_EQ(DoorGetKey(), 'k');
  EXPECT_EQ(DoorInfo.MinutesAllowed, 65);
  EXPECT_TRUE(StatusShowsKeys);
}

namespace {
void PushText(const std::string& Keys) {
  for (char Ch : Keys) KeyboardPushKey(static_cast<uint8_t>(Ch));
}
}  // namespace

TEST_F(KeyInput, InputLineLimits) {
  struct Case {
    int16_t MaxLen;
    std::size_t Stored;
  } const Cases[] = {{0, 80}, {-5, 80}, {75, 75}, {1, 1}, {255, 255}};
  for (const Case& C : Cases) {
    ResetDoorScreen();
    KeyboardClear();
    PushText(std::string(100, 'a') + std::string(200, 'b') + "\r");
    const Str255 Line = DoorInputLine(C.MaxLen);
    EXPECT_EQ(Line.Length(), C.Stored) << C.MaxLen;
    EXPECT_EQ(Line.Str(), std::string(std::min<std::size_t>(C.Stored, 100), 'a') +
                              std::string(C.Stored > 100 ? C.Stored - 100 : 0, 'b'));
    // Only accepted characters were echoed; CR moved to a new line.
    const int Rows = static_cast<int>(C.Stored / 80);
    if (Rows > 0) {
      EXPECT_EQ(ScreenLine(Rows), std::string(80, Rows * 80 <= 100 ? 'a' : 'b'));
    }
    EXPECT_EQ(ScreenLine(Rows + 1).size(), C.Stored % 80);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), Rows + 2);
  }
}

TEST_F(KeyInput, InputLineAboveTheRoomOfAShortString) {
  // 300 characters are echoed and counted, 255 stored.
  PushText(std::string(255, 'a') + std::string(45, 'b') + "\r");
  Str255 Line = DoorInputLine(400);
  EXPECT_EQ(Line.Str(), std::string(255, 'a'));
  EXPECT_EQ(ScreenLine(4), std::string(15, 'a') + std::string(45, 'b'));

  // Erasing one of the unstored characters leaves the stored text whole; erasing
  // back into the stored part removes from it.
  ResetDoorScreen();
  PushText(std::string(255, 'a') + "bb\b\b\bc\r");
  Line = DoorInputLine(400);
  EXPECT_EQ(Line.Str(), std::string(254, 'a') + "c");
  EXPECT_EQ(ScreenLine(4), std::string(14, 'a') + "c");
}

TEST_F(KeyInput, InputLineEditing) {
  struct Case {
    const char* Name;
    int16_t MaxLen;
    std::string Keys;
    std::string Line;
    std::string Shown;
  } const Cases[] = {
      {"BS on an empty line", 10, "\b\bx\r", "x", "x"},
      {"BS erases", 10, "ab\bc\r", "ac", "ac"},
      {"full line ignores keys until BS", 3, "abcd\be\r", "abe", "abe"},
      {"empty line", 10, "\r", "", ""},
      {"DEL erases as BS does", 10, "ab\x7F\x7F\x7F" "c\r", "c", "c"},
      {"other control bytes are stored", 10, "a\x01" "b\n\r", "a\x01" "b\n", ""},
      // A cursor key, a function key or a reset is one key that is neither echoed nor stored.
      {"cursor keys", 10, "a\x1b[Db\x1b[A\x1b[C\x1b[Bc\r", "abc", "abc"},
      {"CSI with parameters", 10, "a\x1b[1;5Cb\x1b[3~\x1b[200~c\r", "abc", "abc"},
      {"SS3 keys", 10, "a\x1bOHb\x1bOPc\r", "abc", "abc"},
      {"ESC and one byte", 10, "a\x1b" "cb\x1b\x1b" "c\r", "abc", "abc"},
      {"CR ends an unfinished CSI and the line", 10, "ab\x1b[12\r", "ab", "ab"},
      {"BS after an unfinished CSI erases", 10, "ab\x1b[\b\r", "a", "a"},
      {"a TAB is one blank", 10, "a\tb\r", "a b", "a b"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetDoorScreen();
    KeyboardClear();
    PushText(C.Keys);
    EXPECT_EQ(DoorInputLine(C.MaxLen).Str(), C.Line);
    if (!C.Shown.empty() || C.Line.empty()) {
      EXPECT_EQ(ScreenLine(1), C.Shown);
    }
    EXPECT_FALSE(KeyboardHasKey());
  }
  // The empty line still moved to a new line.
  ResetDoorScreen();
  PushText("\r");
  DoorInputLine(10);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

namespace {
int SliceReleases = 0;
void CountSliceReleases() {
  if (Regs.AX == 0x1680) ++SliceReleases;
}
std::vector<int64_t> SliceTimes;  // the clock at each release of SlowSliceRelease
// A multitasker that runs others for 1.5 s before the slice comes back.
void SlowSliceRelease() {
  if (Regs.AX != 0x1680) return;
  ++SliceReleases;
  SliceTimes.push_back(FakeClockNow());
  FakeClockAdvanceMs(1500);
}
}  // namespace

// Under a multitasker every pass of the wait gives the time slice back; without one
// nothing is called.
TEST_F(KeyInput, WaitReleasesTimeSlicesOnlyUnderAMultitasker) {
  SetInterruptVector(0x2F, CountSliceReleases);
  for (const int16_t Kind : {int16_t(0), int16_t(2)}) {
    MultitaskerKind = Kind;
    SliceReleases = 0;
    FakeClockAfterMs(10'000, [] { KeyboardPushKey('w'); });
    EXPECT_EQ(DoorGetKey(), 'w');
    if (Kind == 0) {
      EXPECT_EQ(SliceReleases, 0);
    } else {
      EXPECT_GE(SliceReleases, 9);  // about one pass a second
      EXPECT_LE(SliceReleases, 12);
    }
  }
  MultitaskerKind = 0;
}

// After a slice that came back late the wait still sleeps until the next whole second
// from then, so a pass takes 2 s; one that slept until a second already past would
// start the next pass at once, every 1.5 s.
TEST_F(KeyInput, WaitAfterALateTimeSliceSleepsUntilTheNextSecond) {
  SetInterruptVector(0x2F, SlowSliceRelease);
  MultitaskerKind = 2;
  SliceReleases = 0;
  SliceTimes.clear();
  const int64_t Start = FakeClockNow();
  FakeClockAfterMs(10'000, [] { KeyboardPushKey('w'); });
  EXPECT_EQ(DoorGetKey(), 'w');
  MultitaskerKind = 0;
  EXPECT_EQ(SliceReleases, 5);
  // The first pass too, which has the reading the wait started with.
  std::vector<double> Seconds;
  for (const int64_t At : SliceTimes) Seconds.push_back(static_cast<double>(At - Start) / NsPerSecond);
  EXPECT_EQ(Seconds, (std::vector<double>{0, 2, 4, 6, 8}));
}

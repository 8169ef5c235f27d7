/*
 * Checks the minutes online and the minutes left, both worked out from the start time globals, the
 * faked clock and DoorInfo.MinutesAllowed. Each test sets the start first and then moves the
 * clock.
 */
#include <gtest/gtest.h>

#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "support/FakeClock.h"

namespace {
void StartAt(int Hour, int Minute, int Second) {
  StartHour = static_cast<int16_t>(Hour);
  StartMinute = static_cast<int16_t>(Minute);
  StartSecond = static_cast<int16_t>(Second);
}
}  // namespace

TEST(TimeAccounting, WholeMinutesSinceTheStart) {
  struct Case {
    int StartH, StartM, StartS, NowH, NowM, NowS, Minutes;
  } const Cases[] = {
      {12, 0, 0, 12, 0, 59, 0},
      {12, 0, 0, 12, 1, 0, 1},
      {23, 58, 30, 0, 1, 10, 2},  // 70 + 86400 - 86310 = 160 s across midnight
      {23, 59, 59, 0, 0, 0, 0},
      {0, 0, 0, 23, 59, 59, 1439},
      {10, 0, 0, 10, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    StartAt(C.StartH, C.StartM, C.StartS);
    FakeClockSetTime(C.NowH, C.NowM, C.NowS, 99);  // hundredths never count
    EXPECT_EQ(MinutesOnline(), C.Minutes) << C.NowH << ":" << C.NowM << ":" << C.NowS;
  }
}

// At 12:02:30 two whole minutes are used, so 3 allowed leaves 1. Changing the allowance to -2
// gives -4 at the next call, with no stored result to refresh.
TEST(TimeAccounting, MinutesLeftIsComputedAfreshAndMayGoNegative) {
  StartAt(12, 0, 0);
  FakeClockSetTime(12, 0, 0);
  DoorInfo.MinutesAllowed = 3;
  EXPECT_EQ(MinutesLeft(), 3);
  FakeClockSetTime(12, 2, 30);
  EXPECT_EQ(MinutesLeft(), 1);
  DoorInfo.MinutesAllowed = -2;
  EXPECT_EQ(MinutesLeft(), -4);
}

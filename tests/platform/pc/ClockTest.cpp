#include <gtest/gtest.h>

#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"
#include "support/FakeClock.h"

TEST(Clock, TimeOfDayWithHundredths) {
  FakeClockSetTime(23, 59, 58, 37);
  DosTime T = GetTime();
  EXPECT_EQ(T.Hour, 23);
  EXPECT_EQ(T.Minute, 59);
  EXPECT_EQ(T.Second, 58);
  EXPECT_EQ(T.Hundredths, 37);
  EXPECT_EQ(SecondsSinceMidnight(), 86398);
  FakeClockAdvanceMs(2500);  // across midnight
  T = GetTime();
  EXPECT_EQ(T.Hour, 0);
  EXPECT_EQ(T.Second, 0);
  EXPECT_EQ(T.Hundredths, 87);
}

TEST(Clock, BiosTicksRunAtEighteenPointTwoHertz) {
  FakeClockSetTime(0, 0, 0);
  EXPECT_EQ(BiosTickCount(), 0);
  FakeClockSetTime(1, 0, 0);
  // 3600 s * 1193182 / 65536 = 65543.4: the word has wrapped once.
  EXPECT_EQ(BiosTickCount(), static_cast<uint16_t>(65543));
}

TEST(Clock, RepeatedTickReadWaitsForTheNextTick) {
  FakeClockSetTime(8, 0, 0);
  int Changes = 0;
  uint16_t Last = BiosTickCount();
  int64_t Start = FakeClockNow();
  while (Changes < 18) {
    uint16_t Now = BiosTickCount();
    if (Now != Last) ++Changes;
    Last = Now;
  }
  // 18 changes take just under a second, and every read advanced the clock.
  double Seconds = static_cast<double>(FakeClockNow() - Start) / NsPerSecond;
  EXPECT_GT(Seconds, 0.93);
  EXPECT_LT(Seconds, 1.0);
}

TEST(Clock, DelayAdvancesTheFakeClockAtOnce) {
  int64_t Start = FakeClockNow();
  DelayMs(180000);
  EXPECT_EQ(FakeClockNow() - Start, 180000LL * 1'000'000);
}

// The seconds of the day on both sides of the epoch's first midnight: a reading before
// it (a fake clock set back that far) counts back from the end of the day.
TEST(Clock, SecondsSinceMidnightOnBothSidesOfTheEpoch) {
  struct Case {
    int64_t Ns;
    int32_t Seconds;
    int64_t Whole;  // seconds since the epoch, rounded down
  };
  const Case Cases[] = {
      {0, 0, 0},
      {NsPerSecond - 1, 0, 0},
      {NsPerSecond, 1, 1},
      {NsPerDay - 1, 86399, 86399},
      {NsPerDay, 0, 86400},
      {20'000 * NsPerDay + 3661 * NsPerSecond + 5, 3661, 20'000 * 86400LL + 3661},
      {-1, 86399, -1},
      {-NsPerSecond, 86399, -1},
      {-NsPerSecond - 1, 86398, -2},
      {-NsPerDay, 0, -86400},
      {-NsPerDay - 1, 86399, -86401},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(SecondsSinceMidnightAt(C.Ns), C.Seconds) << C.Ns;
    EXPECT_EQ(WholeSecondsAt(C.Ns), C.Whole) << C.Ns;
  }
}

// SPDX-License-Identifier: MIT
// The remote ANSI probe on the fake clock: budgets counted in BIOS tick changes, the
// answer's first byte deciding, the rest swallowed, old bytes drained, carrier loss.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "door/machine/AnsiProbe.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Video.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

namespace {
const std::string Probe("\x1B[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08");
constexpr double TickNs = 1e9 * PitPulsesPerTick / PitHz;

class AnsiProbe : public testing::Test {
protected:
  MemoryLine Line;

  void Connect(int32_t BaudRate) {
    DoorInfo.BaudRate = BaudRate;
    AttachMemoryLine(1, Line);
    ComOpen(1);
    ComSetParams(BaudRate, 8, 0, 1);
  }
  void AnswerAfterMs(int64_t Ms, std::string Bytes) {
    FakeClockAfterMs(Ms, [this, Bytes] { MemoryLineQueue(Line, Bytes); });
  }
  std::string Ring() {
    for (int I = 0; I < 30; ++I) RunServicePasses(1);
    std::string Got;
    while (ComCharReady()) Got += static_cast<char>(ComReadChar());
    return Got;
  }
};
}  // namespace

TEST_F(AnsiProbe, LocalModeIsAnsiWithoutSendingOrReading) {
  DoorInfo.BaudRate = 0;
  const uint8_t* Screen = VideoMemory(ColorTextSegment);
  const std::vector<uint8_t> Before(Screen, Screen + ScreenBytes);
  PortLogStart();
  const int64_t Start = FakeClockNow();
  EXPECT_TRUE(DoorDetectAnsi());
  EXPECT_TRUE(PortLog().empty());
  EXPECT_EQ(FakeClockNow(), Start);
  EXPECT_EQ(std::memcmp(Before.data(), Screen, ScreenBytes), 0);
}

struct BudgetCase {
  int32_t BaudRate;
  int Seconds;
};

void PrintTo(const BudgetCase& C, std::ostream* Os) { *Os << C.BaudRate << " bps"; }

class AnsiProbeBudget : public AnsiProbe, public testing::WithParamInterface<BudgetCase> {};

TEST_P(AnsiProbeBudget, NoAnswerWithinTheBudget) {
  const BudgetCase C = GetParam();
  Connect(C.BaudRate);
  const int64_t Start = FakeClockNow();
  EXPECT_FALSE(DoorDetectAnsi());
  EXPECT_EQ(MemoryLineSent(Line), Probe);
  // n seconds are 18n tick changes: between 18n - 1 and 18n ticks of real time.
  const double Elapsed = static_cast<double>(FakeClockNow() - Start);
  EXPECT_GE(Elapsed, (18 * C.Seconds - 1) * TickNs - 1);
  EXPECT_LE(Elapsed, 18 * C.Seconds * TickNs + 1);
}

TEST_P(AnsiProbeBudget, AnswerJustInsideTheBudget) {
  const BudgetCase C = GetParam();
  Connect(C.BaudRate);
  AnswerAfterMs(C.Seconds * 1000 - 400, "\x1B[3;7R");
  EXPECT_TRUE(DoorDetectAnsi());
}

TEST_P(AnsiProbeBudget, AnswerJustOutsideTheBudget) {
  const BudgetCase C = GetParam();
  Connect(C.BaudRate);
  AnswerAfterMs(C.Seconds * 1000 + 100, "\x1B[3;7R");
  EXPECT_FALSE(DoorDetectAnsi());
}

INSTANTIATE_TEST_SUITE_P(Rates, AnsiProbeBudget,
                         testing::Values(BudgetCase{1200, 6}, BudgetCase{2399, 6}, BudgetCase{2400, 3},
                                         BudgetCase{14400, 3}));

TEST_F(AnsiProbe, FullReportIsTakenOffTheRing) {
  Connect(38400);
  AnswerAfterMs(300, "\x1B[12;");
  AnswerAfterMs(500, "40R");
  const int64_t Start = FakeClockNow();
  EXPECT_TRUE(DoorDetectAnsi());
  EXPECT_EQ(Ring(), "");
  // The last byte at 0.5 s, then a second of silence.
  EXPECT_GE(FakeClockNow() - Start, 1500 * 1'000'000LL - static_cast<int64_t>(TickNs));
  EXPECT_LE(FakeClockNow() - Start, 1500 * 1'000'000LL + static_cast<int64_t>(TickNs));
}

TEST_F(AnsiProbe, LetterBeforeTheReportMeansNoAnsi) {
  Connect(38400);
  AnswerAfterMs(200, "a");
  AnswerAfterMs(400, "\x1B[1;1R");
  EXPECT_FALSE(DoorDetectAnsi());
  // Only the letter was consumed; the report waits for the next reader.
  DelayMs(1000);
  EXPECT_EQ(Ring(), "\x1B[1;1R");
}

TEST_F(AnsiProbe, OldBytesAreDrainedFirst) {
  Connect(38400);
  MemoryLineQueue(Line, "\x1B[old");
  EXPECT_EQ(Line.Incoming.size(), 5u);
  for (int I = 0; I < 30; ++I) RunServicePasses(1);
  ASSERT_TRUE(ComCharReady());
  EXPECT_FALSE(DoorDetectAnsi());
  EXPECT_EQ(Ring(), "");
}

TEST_F(AnsiProbe, CarrierLostDuringTheWaitEndsTheProgramSilently) {
  Connect(38400);
  FakeClockAfterMs(1000, [this] { MemoryLineSetCarrier(Line, false); });
  try {
    DoorDetectAnsi();
    FAIL() << "the probe returned";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, 0);
  }
  EXPECT_EQ(MemoryLineSent(Line), Probe);
}

namespace {
MemoryLine* DropOnAnswer = nullptr;

// Drops the carrier at the first modem-status read that finds the answer in the ring:
// that read still sees the carrier, the next one does not.
void DropCarrierOnceAnswered(bool Write, uint16_t Port, uint8_t) {
  if (!Write && Port == 0x3FE && DropOnAnswer != nullptr && ComCharReady()) {
    MemoryLineSetCarrier(*DropOnAnswer, false);
    DropOnAnswer = nullptr;
  }
}
}  // namespace

TEST_F(AnsiProbe, CarrierLostBetweenTheWaitsStillMeansAnsi) {
  Connect(38400);
  AnswerAfterMs(300, "\x1B[1;1R");
  DropOnAnswer = &Line;
  SetPortObserver(DropCarrierOnceAnswered);
  // The swallowing stops at the carrier test before its first wait: no end of the program.
  EXPECT_TRUE(DoorDetectAnsi());
  SetPortObserver(nullptr);
  EXPECT_FALSE(ComCarrier());
}

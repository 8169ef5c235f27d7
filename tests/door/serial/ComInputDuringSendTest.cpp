// SPDX-License-Identifier: MIT
// Input from the caller while the door sends a long text without waiting: the platform
// runs its service work only at entry points where something is due, so a line that
// announces its input and one that does not must both be heard at the next entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "door/serial/Com.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Service.h"
#include "platform/pc/Uart16550.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

namespace {
// The caller types Typed as soon as the door's output reaches the line: the line is given
// the bytes inside that hand-over, as a descriptor line reads what the kernel holds when
// its output buffer fills.
struct {
  CallerLine Inner;
  MemoryLine* Line = nullptr;
  std::string Typed;
  std::size_t Writing = 0;  // the byte ComSendChar is sending
  long TypedDuring = -1;    // the byte during whose sending the caller typed
} Caller = {};

std::size_t TypingTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  const std::size_t Taken = Caller.Inner.Transmit(Ctx, Buffer, Count);
  if (!Caller.Typed.empty() && !Caller.Line->Sent.empty()) {
    MemoryLineQueue(*Caller.Line, Caller.Typed);
    Caller.Typed.clear();
    Caller.TypedDuring = static_cast<long>(Caller.Writing);
  }
  return Taken;
}

struct TypingCase {
  const char* Name;
  bool Announces;
  std::string Typed;
};

std::ostream& operator<<(std::ostream& Out, const TypingCase& C) { return Out << C.Name; }

struct ComInputDuringSend : ::testing::TestWithParam<TypingCase> {};
}  // namespace

TEST_P(ComInputDuringSend, IsTakenAtTheNextEntryPointsAndReachesTheRing) {
  const TypingCase& Case = GetParam();
  MemoryLine Line;
  Line.AnnouncesInput = Case.Announces;
  Caller = {};  // an earlier case's moment of typing must not stand for this one's
  Caller.Inner = MemoryLineSeam(Line);
  Caller.Line = &Line;
  Caller.Typed = Case.Typed;
  CallerLine Seam = Caller.Inner;
  Seam.Transmit = TypingTransmit;
  AttachCallerLine(1, Seam);
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);

  // Longer than the service period, so a pass hands output over during the send.
  const std::string Text(2 * ServicePeriodCalls, 'x');
  const int64_t WaitsBefore = FakeClockWaits();
  std::string Ring;
  long WholeAfter = -1;  // the byte after whose sending the ring held all that was typed
  for (std::size_t I = 0; I < Text.size(); ++I) {
    Caller.Writing = I;
    ComSendChar(static_cast<uint8_t>(Text[I]));
    while (ComCharReady()) Ring += static_cast<char>(ComReadChar());
    if (WholeAfter < 0 && Caller.TypedDuring >= 0 && Ring.size() == Case.Typed.size()) WholeAfter = static_cast<long>(I);
  }
  // Output reaches the line during the send, not only when the door waits.
  ASSERT_GE(Caller.TypedDuring, 0);
  EXPECT_LT(Caller.TypedDuring, static_cast<long>(Text.size()) - 2);
  // The entry points of the same or the next byte take the input into the FIFO and
  // deliver the interrupts (trigger level or character time-out) that empty it into
  // the ring, more than a FIFO's worth included.
  EXPECT_EQ(Ring, Case.Typed);
  EXPECT_TRUE(Line.Incoming.empty());
  EXPECT_LE(WholeAfter - Caller.TypedDuring, 1);
  EXPECT_EQ(MemoryLineSent(Line), Text);
  EXPECT_EQ(FakeClockWaits(), WaitsBefore);  // all of it without a wait
}

INSTANTIATE_TEST_SUITE_P(Lines, ComInputDuringSend,
                         ::testing::Values(TypingCase{"KeyAnnounced", true, "k"},
                                           TypingCase{"KeyPolled", false, "k"},
                                           TypingCase{"BurstAnnounced", true, std::string(40, 'b') + "end"},
                                           TypingCase{"BurstPolled", false, std::string(40, 'b') + "end"}),
                         [](const ::testing::TestParamInfo<TypingCase>& Info) { return std::string(Info.param.Name); });

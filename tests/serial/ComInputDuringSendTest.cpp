// Input from the caller while the door sends a long text without waiting: the platform
// runs its service work only at entry points where something is due, so a line that
// announces its input and one that does not must both be heard at the next entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "door/serial/Com.h"
#include "platform/ComHardware.h"
#include "platform/Uart16550.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

namespace {
// The caller types Typed once the door has sent TypeAfter bytes: the line is given the
// bytes inside the THR write of that byte, as a descriptor line reads what the kernel
// holds when its output buffer fills.
struct {
  CallerLine Inner;
  MemoryLine* Line = nullptr;
  std::size_t TypeAfter = 0;
  std::string Typed;
} Caller = {};

std::size_t TypingTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  const std::size_t Taken = Caller.Inner.Transmit(Ctx, Buffer, Count);
  if (!Caller.Typed.empty() && Caller.Line->Sent.size() >= Caller.TypeAfter) {
    MemoryLineQueue(*Caller.Line, Caller.Typed);
    Caller.Typed.clear();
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

TEST_P(ComInputDuringSend, IsTakenAtTheNextEntryPointAndReachesTheRing) {
  const TypingCase& Case = GetParam();
  MemoryLine Line;
  Line.AnnouncesInput = Case.Announces;
  Caller.Inner = MemoryLineSeam(Line);
  Caller.Line = &Line;
  Caller.TypeAfter = 100;
  Caller.Typed = Case.Typed;
  CallerLine Seam = Caller.Inner;
  Seam.Transmit = TypingTransmit;
  AttachCallerLine(1, Seam);
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);

  const std::string Text(255, 'x');
  const int64_t WaitsBefore = FakeClockWaits();
  for (std::size_t I = 0; I < 100; ++I) ComSendChar(static_cast<uint8_t>(Text[I]));
  // Re-enabling interrupts after the THR write is the next entry point: the FIFO takes
  // what it has room for.
  const std::size_t Taken = std::min<std::size_t>(Case.Typed.size(), UartFifoDepth);
  EXPECT_EQ(Line.Incoming.size(), Case.Typed.size() - Taken);
  // The entry points of the next byte deliver the interrupts (trigger level or the
  // character time-out) that empty the UART into the ring, and take the rest.
  ComSendChar(static_cast<uint8_t>(Text[100]));
  EXPECT_TRUE(Line.Incoming.empty());
  std::string Ring;
  while (ComCharReady()) Ring += static_cast<char>(ComReadChar());
  EXPECT_EQ(Ring, Case.Typed);

  for (std::size_t I = 101; I < Text.size(); ++I) ComSendChar(static_cast<uint8_t>(Text[I]));
  EXPECT_EQ(Line.Sent, Text);
  EXPECT_EQ(FakeClockWaits(), WaitsBefore);  // all of it without a wait
}

INSTANTIATE_TEST_SUITE_P(Lines, ComInputDuringSend,
                         ::testing::Values(TypingCase{"KeyAnnounced", true, "k"},
                                           TypingCase{"KeyPolled", false, "k"},
                                           TypingCase{"BurstAnnounced", true, std::string(40, 'b') + "end"},
                                           TypingCase{"BurstPolled", false, std::string(40, 'b') + "end"}),
                         [](const ::testing::TestParamInfo<TypingCase>& Info) { return std::string(Info.param.Name); });

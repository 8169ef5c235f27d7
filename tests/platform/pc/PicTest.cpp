// SPDX-License-Identifier: MIT
// The 8259A pair: masking, priority and in-service blocking, the cascade through
// IRQ 2, non-specific end of interrupt, and reprogramming; the bus around them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"

namespace {
void Eoi(uint16_t Command) { PortOut(Command, PicNonSpecificEoi); }

// The controllers on their own: the processor takes no interrupt, so every
// acknowledge below is the test's.
class Pic : public testing::Test {
protected:
  void SetUp() override { DisableInterrupts(); }
};
}  // namespace

TEST(IoBus, UnknownPortsReadAllOnes) {
  EXPECT_EQ(PortIn(0x2A0), 0xFF);
  PortOut(0x2A0, 0x12);
  EXPECT_EQ(PortIn(0x2A0), 0xFF);
}

namespace {
std::vector<std::pair<bool, uint16_t>> Seen;
void See(bool Write, uint16_t Port, uint8_t) { Seen.emplace_back(Write, Port); }
}  // namespace

// An observer sees every access while it listens, and nothing once it is gone; the
// devices answer the same either way.
TEST(IoBus, ObserverSeesEveryAccessWhileItListens) {
  Seen.clear();
  PortOut(PicMasterData, 0x12);  // fits the board
  SetPortObserver(See);
  EXPECT_EQ(PortIn(PicMasterData), 0x12);
  EXPECT_EQ(PortIn(0x2A0), 0xFF);
  SetPortObserver(nullptr);
  PortOut(PicMasterData, 0x34);
  SetPortObserver(See);
  EXPECT_EQ(PortIn(PicMasterData), 0x34);
  SetPortObserver(nullptr);
  const std::vector<std::pair<bool, uint16_t>> Expected = {{false, PicMasterData}, {false, 0x2A0}, {false, PicMasterData}};
  EXPECT_EQ(Seen, Expected);
}

// An observer set before the first access sees that access, which fits the board.
TEST(IoBus, ObserverSeesTheAccessThatFitsTheBoard) {
  Seen.clear();
  SetPortObserver(See);
  EXPECT_EQ(PortIn(PicMasterData), PicMasterMaskAtBoot);
  SetPortObserver(nullptr);
  EXPECT_EQ(Seen, (std::vector<std::pair<bool, uint16_t>>{{false, PicMasterData}}));
}

TEST_F(Pic, MaskedRequestWaitsUntilUnmasked) {
  (void)PortIn(PicMasterData);  // fits the board
  EXPECT_EQ(PortIn(PicMasterData), PicMasterMaskAtBoot);
  PicSetIrqLine(4, true);
  EXPECT_FALSE(PicInterruptPending());
  PortOut(PicMasterData, PicMasterMaskAtBoot & ~0x10);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x0C);
  EXPECT_EQ(PicInService(0), 0x10);
  // In service: not presented again until the end of interrupt.
  EXPECT_FALSE(PicInterruptPending());
  Eoi(PicMasterCommand);
  EXPECT_EQ(PicInService(0), 0);
  // Still high: served again (the line's level is what counts).
  EXPECT_EQ(PicAcknowledge(), 0x0C);
  Eoi(PicMasterCommand);
  PicSetIrqLine(4, false);
  EXPECT_EQ(PicAcknowledge(), -1);
}

TEST_F(Pic, HigherPriorityFirstAndNestedAboveInService) {
  PortOut(PicMasterData, 0x00);
  PicSetIrqLine(4, true);
  PicSetIrqLine(3, true);
  EXPECT_EQ(PicAcknowledge(), 0x0B);
  // IRQ 4 ranks below IRQ 3 in service: blocked.
  EXPECT_EQ(PicAcknowledge(), -1);
  // IRQ 1 ranks above: it nests.
  PicSetIrqLine(1, true);
  EXPECT_EQ(PicAcknowledge(), 0x09);
  PicSetIrqLine(1, false);
  Eoi(PicMasterCommand);  // ends IRQ 1, the highest in service
  EXPECT_EQ(PicInService(0), 0x08);
  PicSetIrqLine(3, false);
  Eoi(PicMasterCommand);
  EXPECT_EQ(PicAcknowledge(), 0x0C);
}

TEST_F(Pic, SecondControllerCascadesThroughIrq2) {
  (void)PortIn(PicSlaveData);
  PortOut(PicSlaveData, PicSlaveMaskAtBoot & ~0x04);
  PicSetIrqLine(10, true);
  EXPECT_EQ(PicRequests(0) & 0x04, 0x04);
  PortOut(PicMasterData, PicMasterMaskAtBoot | 0x04);  // cascade masked
  EXPECT_FALSE(PicInterruptPending());
  PortOut(PicMasterData, PicMasterMaskAtBoot);
  EXPECT_EQ(PicAcknowledge(), 0x72);
  EXPECT_EQ(PicInService(1), 0x04);
  EXPECT_EQ(PicInService(0), 0x04);
  PicSetIrqLine(10, false);
  Eoi(PicSlaveCommand);
  EXPECT_EQ(PicInService(1), 0);
  EXPECT_EQ(PicInService(0), 0x04);  // the first controller needs its own
  Eoi(PicMasterCommand);
  EXPECT_EQ(PicInService(0), 0);
  // A masked line on the second controller does not raise the cascade.
  PortOut(PicSlaveData, 0xFF);
  PicSetIrqLine(12, true);
  EXPECT_EQ(PicRequests(0) & 0x04, 0);
}

// IRQ 2's input is high while the second controller's output or a device wired to
// IRQ 2 itself is; a line of the first controller moves neither.
TEST_F(Pic, Irq2FollowsTheSecondControllerAndItsOwnDevice) {
  struct Step {
    int Irq;
    bool High;
    bool Irq2;
  };
  constexpr Step Steps[] = {
      {10, true, true},  {4, true, true},  {4, false, true}, {2, true, true},   {2, false, true},
      {10, false, false}, {2, true, true},  {9, true, true},  {9, false, true}, {5, true, true},
      {2, false, false},  {5, false, false},
  };
  PortOut(PicMasterData, 0x00);
  PortOut(PicSlaveData, 0x00);
  for (const Step& S : Steps) {
    PicSetIrqLine(S.Irq, S.High);
    EXPECT_EQ((PicRequests(0) & 0x04) != 0, S.Irq2) << "IRQ " << S.Irq << (S.High ? " raised" : " dropped");
  }
}

TEST_F(Pic, StatusRegistersThroughOcw3AndReinitialisation) {
  PortOut(PicMasterData, 0x00);
  PicSetIrqLine(3, true);
  PortOut(PicMasterCommand, PicOcw3 | PicOcw3ReadIrr);
  EXPECT_EQ(PortIn(PicMasterCommand) & 0x08, 0x08);
  (void)PicAcknowledge();
  PortOut(PicMasterCommand, PicOcw3 | PicOcw3ReadIsr);
  EXPECT_EQ(PortIn(PicMasterCommand), 0x08);
  // ICW1..ICW4: vectors moved to 0x50, mask cleared, nothing in service.
  PortOut(PicMasterCommand, PicIcw1 | PicIcw1NeedsIcw4);
  PortOut(PicMasterData, 0x50);
  PortOut(PicMasterData, 0x04);
  PortOut(PicMasterData, 0x01);
  EXPECT_EQ(PortIn(PicMasterData), 0x00);
  EXPECT_EQ(PicInService(0), 0);
  EXPECT_EQ(PicAcknowledge(), 0x53);
}

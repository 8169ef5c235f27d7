// SPDX-License-Identifier: MIT
// The interrupt flag and vector table: hardware interrupts arrive only at entry points
// and while the flag is set, and leave the registers as they were.
#include <gtest/gtest.h>

#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"

namespace {
int Deliveries = 0;
void CountingHandler() {
  ++Deliveries;
  Regs.AX = 0xDEAD;  // a handler's scratch use must not leak into the interrupted code
  PicSetIrqLine(5, false);
  PortOut(PicMasterCommand, PicNonSpecificEoi);
}

void Raise5() {
  Deliveries = 0;
  (void)PortIn(PicMasterData);
  PortOut(PicMasterData, 0x00);
  SetInterruptVector(0x0D, CountingHandler);
}
}  // namespace

TEST(Cpu, InterruptWaitsForTheFlagAndComesOnReenable) {
  Raise5();
  DisableInterrupts();
  PicSetIrqLine(5, true);
  (void)PortIn(0x2A0);  // an entry point, but the flag is clear
  EXPECT_EQ(Deliveries, 0);
  Regs.AX = 0x1234;
  EnableInterrupts();
  EXPECT_EQ(Deliveries, 1);
  EXPECT_EQ(Regs.AX, 0x1234);
  EXPECT_TRUE(InterruptsEnabled());
}

TEST(Cpu, InterruptArrivesAtTheNextEntryPointOnly) {
  Raise5();
  PicSetIrqLine(5, true);
  EXPECT_EQ(Deliveries, 0);  // raising the line is not an entry point
  (void)PortIn(0x2A0);
  EXPECT_EQ(Deliveries, 1);
}

TEST(Cpu, VectorTableStartsWithTheBiosAndDosHandlers) {
  EXPECT_NE(GetInterruptVector(0x0C), nullptr);  // ends a stray IRQ 4
  EXPECT_EQ(GetInterruptVector(0x21), PlainDosInt21);
  EXPECT_EQ(GetInterruptVector(0x60), nullptr);
  SetInterruptVector(0x60, CountingHandler);
  EXPECT_EQ(GetInterruptVector(0x60), CountingHandler);
}

TEST(Cpu, UnclaimedIrqIsEndedAtTheControllers) {
  (void)PortIn(PicSlaveData);
  PortOut(PicSlaveData, 0x00);
  PicSetIrqLine(9, true);
  (void)PortIn(0x2A0);
  PicSetIrqLine(9, false);
  EXPECT_EQ(PicInService(0), 0);
  EXPECT_EQ(PicInService(1), 0);
}

TEST(Cpu, PlainDosAnswers) {
  Regs.AX = 0x3000;
  SoftwareInterrupt(0x21);
  EXPECT_EQ(Regs.AL(), 6);
  EXPECT_EQ(Regs.AH(), 22);
  Regs.AX = 0x2B01;
  Regs.CX = 0x4445;
  Regs.DX = 0x5351;
  SoftwareInterrupt(0x21);
  EXPECT_EQ(Regs.AL(), 0xFF);  // "DESQ" is no date
  Regs.AX = 0x1600;
  SoftwareInterrupt(0x2F);
  EXPECT_EQ(Regs.AL(), 0x00);
}

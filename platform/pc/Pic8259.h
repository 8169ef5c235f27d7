// SPDX-License-Identifier: MIT
// The two 8259A programmable interrupt controllers of the AT: the first at 0x20/0x21
// with IRQ 0-7, the second at 0xA0/0xA1 with IRQ 8-15, cascaded into the first's IRQ 2.
// As the BIOS programs them: vectors 0x08-0x0F and 0x70-0x77, fully nested mode with
// fixed priority (IRQ 0 highest, IRQ 8-15 ranking in the place of IRQ 2), end of
// interrupt given by the handler.
#pragma once

#include <cstdint>

#include "platform/pc/Cpu.h"

inline constexpr uint16_t PicMasterCommand = 0x20;
inline constexpr uint16_t PicMasterData = 0x21;
inline constexpr uint16_t PicSlaveCommand = 0xA0;
inline constexpr uint16_t PicSlaveData = 0xA1;

// Command port writes. ICW1 has bit 4 set; OCW2 has bits 4-3 = 00; OCW3 bits 4-3 = 01.
inline constexpr uint8_t PicIcw1 = 0x10;
inline constexpr uint8_t PicIcw1NeedsIcw4 = 0x01;
inline constexpr uint8_t PicIcw1Single = 0x02;
inline constexpr uint8_t PicOcw3 = 0x08;
inline constexpr uint8_t PicOcw3ReadIrr = 0x02;  // with bit 0 clear
inline constexpr uint8_t PicOcw3ReadIsr = 0x03;
inline constexpr uint8_t PicNonSpecificEoi = 0x20;
inline constexpr uint8_t PicSpecificEoi = 0x60;  // OR the level 0..7

inline constexpr uint8_t PicCascadeIrq = 2;
inline constexpr uint8_t PicMasterVectorBase = 0x08;
inline constexpr uint8_t PicSlaveVectorBase = 0x70;

// What the BIOS leaves masked at start: the serial and parallel IRQs (3, 4, 5, 7) on
// the first controller, IRQ 8, 10, 11 and 15 on the second.
inline constexpr uint8_t PicMasterMaskAtBoot = 0xB8;
inline constexpr uint8_t PicSlaveMaskAtBoot = 0x8D;

// Claims the controllers' ports on the bus (idempotent).
void PicInstall();
void PicReset();

// Sets the level of IRQ line Irq (0..15). A request is recognised while its line is
// high: a line still high after the end of interrupt is served again, so a source
// that still holds data is never left waiting for an edge that will not come.
void PicSetIrqLine(int Irq, bool High);
// The same for one line, as a device wired to it sets it: the input of IRQ line Irq
// (nullptr outside 0..15).
using PicIrqLineInput = void (*)(bool High);
PicIrqLineInput PicIrqLine(int Irq);

// Whether the first controller presents an interrupt to the processor: its INT output,
// which every change of the controllers brings up to date on the processor's INTR.
inline bool PicInterruptPending() { return CpuLine.Intr; }
// The processor's acknowledge cycle: marks the request in service on its controller
// (and the cascade on the first) and returns its vector, or -1 when nothing is pending.
int PicAcknowledge();

// Register views, Controller 0 the first and 1 the second.
uint8_t PicInService(int Controller);
uint8_t PicRequests(int Controller);

// SPDX-License-Identifier: MIT
// The processor as the door sees it: the interrupt flag, the 256-entry interrupt
// vector table, the general registers that software interrupts take and return, and
// the DOS and BIOS services behind interrupts 0x21, 0x15 and 0x2F.
#pragma once

#include <cstdint>

#include "platform/pc/Service.h"

struct CpuRegisters {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0;
  bool Carry = false;

  uint8_t AL() const { return static_cast<uint8_t>(AX); }
  uint8_t AH() const { return static_cast<uint8_t>(AX >> 8); }
  void SetAL(uint8_t V) { AX = static_cast<uint16_t>((AX & 0xFF00) | V); }
  void SetAH(uint8_t V) { AX = static_cast<uint16_t>((AX & 0x00FF) | (V << 8)); }
};

// The registers as they stand. A hardware interrupt leaves them as they were; a
// software interrupt takes its arguments here and returns its answer here.
extern CpuRegisters Regs;

// A handler runs with interrupts disabled; a hardware handler ends its interrupt at
// the controllers itself. nullptr is an empty vector.
using InterruptHandler = void (*)();

InterruptHandler GetInterruptVector(uint8_t Vector);
void SetInterruptVector(uint8_t Vector, InterruptHandler Handler);

// The interrupt flag, and the INTR input that the interrupt controller's INT output
// drives. Inline with CLI and STI below: the driver brackets every byte it sends with them.
struct CpuLines {
  bool InterruptFlag = true;
  bool Intr = false;
};
extern CpuLines CpuLine;

// Delivers what the interrupt controllers present, while the interrupt flag is set.
// Called at the platform's entry points only, never in the middle of door code.
void DeliverInterrupts();

// CLI and STI. Enabling is a platform entry point: an interrupt that became pending
// while the flag was clear is delivered before EnableInterrupts returns.
inline void DisableInterrupts() { CpuLine.InterruptFlag = false; }
inline void EnableInterrupts() {
  CpuLine.InterruptFlag = true;
  PlatformService();
  if (CpuLine.Intr) DeliverInterrupts();
}
inline bool InterruptsEnabled() { return CpuLine.InterruptFlag; }

// INT n: runs the handler on Vector with the registers in Regs (an entry point).
void SoftwareInterrupt(uint8_t Vector);

// The halt instruction followed by the bytes 0x35 0xCA, which OS/2 takes in a DOS
// session as an idle request. On a plain PC the processor halts until the next
// interrupt (the timer's, within a tick) and then executes the two bytes as
// XOR AX,0xCA35. Tests replace it to watch the sequence.
using HaltIdleRoutine = void (*)();
void HaltIdle();
void SetHaltIdleRoutine(HaltIdleRoutine Routine);
void CpuReset();

// The platform's answers on interrupts 0x21, 0x15 and 0x2F: plain DOS 6.22 without a
// multitasker. Installed on first use of the vector table; exposed so tests can chain.
void PlainDosInt21();
void PlainBiosInt15();
void PlainDosInt2F();

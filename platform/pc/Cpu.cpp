#include "platform/pc/Cpu.h"

#include "platform/pc/Clock.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Service.h"

CpuRegisters Regs = {};
CpuLines CpuLine = {};

namespace {
// A handler that leaves its source asserting would hold a real PC forever; the
// emulation serves it this often per entry point and then lets the door run on.
constexpr int MaxDeliveriesPerPass = 16;

void PlainHaltIdle();

// Plain data only: the table is filled on first use.
struct {
  bool VectorsSet = false;
  InterruptHandler Vectors[256] = {};
  bool Delivering = false;
  HaltIdleRoutine HaltRoutine = nullptr;
} Cpu = {};

// The BIOS's handlers for hardware interrupts nobody claimed: end the interrupt at the
// controllers, so a stray request cannot block its level forever.
void UnclaimedMasterIrq() { PortOut(PicMasterCommand, PicNonSpecificEoi); }
void UnclaimedSlaveIrq() {
  PortOut(PicSlaveCommand, PicNonSpecificEoi);
  PortOut(PicMasterCommand, PicNonSpecificEoi);
}

[[gnu::noinline, gnu::cold]] void SetVectors() {
  Cpu.VectorsSet = true;
  for (int I = 0; I < 8; ++I) {
    Cpu.Vectors[PicMasterVectorBase + I] = UnclaimedMasterIrq;
    Cpu.Vectors[PicSlaveVectorBase + I] = UnclaimedSlaveIrq;
  }
  Cpu.Vectors[0x15] = PlainBiosInt15;
  Cpu.Vectors[0x21] = PlainDosInt21;
  Cpu.Vectors[0x2F] = PlainDosInt2F;
}

InterruptHandler* Vectors() {
  if (!Cpu.VectorsSet) [[unlikely]]
    SetVectors();
  return Cpu.Vectors;
}

void PlainHaltIdle() {
  // HLT: the timer interrupt wakes the processor within a tick, or a device's sooner.
  const int64_t Now = ClockNowNs();
  PlatformWaitUntil(TickStartNs(TicksAt(Now) + 1), Now);
  DeliverInterrupts();
  // The two bytes that follow decode as XOR AX,0xCA35.
  Regs.AX ^= 0xCA35;
}

struct DeliveryScope {
  DeliveryScope() { Cpu.Delivering = true; }
  ~DeliveryScope() { Cpu.Delivering = false; }
};

// Kept out of line: re-enabling interrupts with nothing pending is one check.
// Called with the flag set and a request presented; the flag is set again after
// every handler (IRET), so only the request is looked at again.
[[gnu::noinline]] void DeliverPending() {
  DeliveryScope Scope;
  int N = 0;
  do {
    const int Vector = PicAcknowledge();
    if (Vector < 0) break;
    // The processor pushes the flags and clears IF; the handler restores the registers.
    const CpuRegisters Saved = Regs;
    CpuLine.InterruptFlag = false;
    if (InterruptHandler Handler = Vectors()[Vector]; Handler != nullptr) Handler();
    CpuLine.InterruptFlag = true;
    Regs = Saved;
  } while (++N < MaxDeliveriesPerPass && PicInterruptPending());
  // A source that still asserts after this pass is served again at the next entry point.
  if (PicInterruptPending()) ServiceDue();
}
}  // namespace

InterruptHandler GetInterruptVector(uint8_t Vector) { return Vectors()[Vector]; }
void SetInterruptVector(uint8_t Vector, InterruptHandler Handler) { Vectors()[Vector] = Handler; }

void DeliverInterrupts() {
  if (!Cpu.Delivering && CpuLine.InterruptFlag && PicInterruptPending()) DeliverPending();
}

void SoftwareInterrupt(uint8_t Vector) {
  PlatformService();
  const bool Flag = CpuLine.InterruptFlag;
  CpuLine.InterruptFlag = false;
  if (InterruptHandler Handler = Vectors()[Vector]; Handler != nullptr) Handler();
  CpuLine.InterruptFlag = Flag;
}

void HaltIdle() {
  if (Cpu.HaltRoutine != nullptr)
    Cpu.HaltRoutine();
  else
    PlainHaltIdle();
}

void SetHaltIdleRoutine(HaltIdleRoutine Routine) { Cpu.HaltRoutine = Routine; }

void PlainDosInt21() {
  switch (Regs.AH()) {
    case 0x2B: {
      // Set date: CX year, DH month, DL day. The emulation keeps the host's date and
      // answers only whether the date is valid: AL 0 accepted, 0xFF refused.
      const int Year = Regs.CX, Month = Regs.DX >> 8, Day = Regs.DX & 0xFF;
      const bool Valid = Year >= 1980 && Year <= 2099 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= 31;
      Regs.SetAL(Valid ? 0x00 : 0xFF);
      return;
    }
    case 0x30:  // DOS version: AL major, AH minor; BX OEM and CX serial 0
      Regs.AX = static_cast<uint16_t>((22 << 8) | 6);
      Regs.BX = 0;
      Regs.CX = 0;
      return;
    default:
      return;
  }
}

void PlainBiosInt15() {
  // Function 0x10 (DESQview's) and the other unknown ones: unsupported, CF set, AH 0x86.
  if (Regs.AH() == 0x10) {
    Regs.SetAH(0x86);
    Regs.Carry = true;
  }
}

void PlainDosInt2F() {
  // No program answers on the multiplex interrupt: AX comes back unchanged, so 0x1600
  // reads as no Windows (AL 0) and 0x1680 as not supported (AL 0x80).
}

// Registers, lines and vectors as at power-on; the vectors are filled again on first use.
void CpuReset() {
  Regs = {};
  CpuLine = {};
  Cpu = {};
}

#include "platform/pc/Pic8259.h"

#include <bit>

#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Service.h"

namespace {
struct Pic8259 {
  uint8_t Irr = 0;  // line levels
  uint8_t Isr = 0;
  uint8_t Imr = 0;
  uint8_t VectorBase = 0;
  bool ReadIsr = false;  // OCW3: which of IRR/ISR a command-port read returns
  int InitStep = 0;      // 0 = operating; 2, 3, 4 = the next ICW expected
  bool NeedsIcw4 = false;
  bool Single = false;
};

struct {
  bool Installed = false;
  Pic8259 Chip[2] = {{0, 0, PicMasterMaskAtBoot, PicMasterVectorBase}, {0, 0, PicSlaveMaskAtBoot, PicSlaveVectorBase}};
  uint8_t MasterDevices = 0;  // levels of devices wired straight to the first controller
} Pic = {};

// Highest-priority level 0..7 that is requested, unmasked and not blocked by a level
// in service of equal or higher priority; -1 when none.
int Serviceable(const Pic8259& C) {
  const uint8_t Pending = C.Irr & static_cast<uint8_t>(~C.Imr);
  if (Pending == 0) return -1;
  const int Level = std::countr_zero(Pending);  // level 0 has the highest priority
  const uint8_t SameOrHigher = static_cast<uint8_t>((2u << Level) - 1);
  return (C.Isr & SameOrHigher) != 0 ? -1 : Level;
}

// Whether the first controller has a request the processor should take.
bool Presented() { return Serviceable(Pic.Chip[0]) >= 0; }

// The first controller's INT output drives the processor's INTR input.
void UpdateIntr() { CpuLine.Intr = Presented(); }

// The second controller's INT output drives the first controller's IRQ 2 input,
// together with any device wired to IRQ 2 itself. Only a change at the second
// controller or on IRQ 2 can move it; a change at the first moves only INTR.
void UpdateCascade() {
  const bool SlaveInt = Serviceable(Pic.Chip[1]) >= 0;
  const uint8_t Bit = 1 << PicCascadeIrq;
  if (SlaveInt || (Pic.MasterDevices & Bit))
    Pic.Chip[0].Irr |= Bit;
  else
    Pic.Chip[0].Irr &= static_cast<uint8_t>(~Bit);
  UpdateIntr();
}

// After a change of controller C's registers.
void UpdateOutputs(const Pic8259& C) {
  if (&C == &Pic.Chip[1])
    UpdateCascade();
  else
    UpdateIntr();
}

// A request the processor should take (INTR, just brought up to date by
// UpdateCascade) is delivered at the next entry point.
void AnnounceRequest() {
  if (CpuLine.Intr) ServiceDue();
}

void EndOfInterrupt(Pic8259& C, uint8_t Command) {
  if ((Command & 0xE0) == PicNonSpecificEoi) {
    // Non-specific: the highest-priority level in service ends, the lowest bit set.
    C.Isr &= static_cast<uint8_t>(C.Isr - 1);
  } else if ((Command & 0xE0) == PicSpecificEoi) {
    C.Isr &= static_cast<uint8_t>(~(1 << (Command & 7)));
  }
}

void WriteCommand(Pic8259& C, uint8_t Value) {
  if (Value & PicIcw1) {
    // ICW1 starts initialisation: mask cleared, nothing in service, IRR read selected.
    C.InitStep = 2;
    C.NeedsIcw4 = (Value & PicIcw1NeedsIcw4) != 0;
    C.Single = (Value & PicIcw1Single) != 0;
    C.Imr = 0;
    C.Isr = 0;
    C.ReadIsr = false;
  } else if (Value & PicOcw3) {
    if (Value & 0x02) C.ReadIsr = (Value & 0x01) != 0;
  } else {
    EndOfInterrupt(C, Value);
  }
}

void WriteData(Pic8259& C, uint8_t Value) {
  switch (C.InitStep) {
    case 2:
      C.VectorBase = Value & 0xF8;
      C.InitStep = C.Single ? (C.NeedsIcw4 ? 4 : 0) : 3;
      return;
    case 3:  // cascade wiring: fixed on the AT
      C.InitStep = C.NeedsIcw4 ? 4 : 0;
      return;
    case 4:  // mode: 8086, fully nested, normal end of interrupt
      C.InitStep = 0;
      return;
    default:
      C.Imr = Value;
  }
}

uint8_t ReadPort(void* Ctx, uint16_t Port) {
  Pic8259& C = *static_cast<Pic8259*>(Ctx);
  if (Port & 1) return C.Imr;
  return C.ReadIsr ? C.Isr : C.Irr;
}

void WritePort(void* Ctx, uint16_t Port, uint8_t Value) {
  Pic8259& C = *static_cast<Pic8259*>(Ctx);
  if (Port & 1)
    WriteData(C, Value);
  else
    WriteCommand(C, Value);
  UpdateOutputs(C);
  AnnounceRequest();
}
}  // namespace

void PicInstall() {
  if (Pic.Installed) return;
  Pic.Installed = true;
  RegisterPortRange(PicMasterCommand, PicMasterData, ReadPort, WritePort, &Pic.Chip[0]);
  RegisterPortRange(PicSlaveCommand, PicSlaveData, ReadPort, WritePort, &Pic.Chip[1]);
}

namespace {
// IRQ line Irq's input, one function per line so that a device wired to it needs no
// decoding of the line number at every change of its level.
template <int Irq>
void SetIrqLine(bool High) {
  constexpr uint8_t Bit = 1u << (Irq % 8);
  const auto Set = [High](uint8_t& Levels) { Levels = static_cast<uint8_t>(High ? Levels | Bit : Levels & ~Bit); };
  if constexpr (Irq >= 8) {
    Pic8259& Slave = Pic.Chip[1];
    if (((Slave.Irr & Bit) != 0) == High) return;  // no edge: nothing changes
    Set(Slave.Irr);
    UpdateCascade();
  } else {
    if (((Pic.MasterDevices & Bit) != 0) == High) return;
    Set(Pic.MasterDevices);
    if constexpr (Irq == PicCascadeIrq) {
      UpdateCascade();  // the input the second controller drives too
    } else {
      Set(Pic.Chip[0].Irr);
      UpdateIntr();
    }
  }
  AnnounceRequest();
}

constexpr PicIrqLineInput IrqLineInputs[16] = {
    SetIrqLine<0>,  SetIrqLine<1>,  SetIrqLine<2>,  SetIrqLine<3>,  SetIrqLine<4>,  SetIrqLine<5>,
    SetIrqLine<6>,  SetIrqLine<7>,  SetIrqLine<8>,  SetIrqLine<9>,  SetIrqLine<10>, SetIrqLine<11>,
    SetIrqLine<12>, SetIrqLine<13>, SetIrqLine<14>, SetIrqLine<15>};
}  // namespace

PicIrqLineInput PicIrqLine(int Irq) { return Irq >= 0 && Irq <= 15 ? IrqLineInputs[Irq] : nullptr; }

void PicSetIrqLine(int Irq, bool High) {
  if (Irq >= 0 && Irq <= 15) IrqLineInputs[Irq](High);
}

int PicAcknowledge() {
  Pic8259& Master = Pic.Chip[0];
  const int Level = Serviceable(Master);
  if (Level < 0) return -1;
  Master.Isr |= static_cast<uint8_t>(1 << Level);
  if (Level == PicCascadeIrq) {
    Pic8259& Slave = Pic.Chip[1];
    const int SlaveLevel = Serviceable(Slave);
    if (SlaveLevel >= 0) {
      Slave.Isr |= static_cast<uint8_t>(1 << SlaveLevel);
      UpdateCascade();
      return Slave.VectorBase + SlaveLevel;
    }
  }
  UpdateIntr();
  return Master.VectorBase + Level;
}

uint8_t PicInService(int Controller) { return Pic.Chip[Controller != 0].Isr; }
uint8_t PicRequests(int Controller) { return Pic.Chip[Controller != 0].Irr; }

// The controllers as the BIOS leaves them, not yet on the bus (see PortBusReset).
void PicReset() {
  Pic = {};
  UpdateCascade();
}

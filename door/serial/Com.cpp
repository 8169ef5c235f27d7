#include "door/serial/Com.h"

#include "door/startup/DoorInfo.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/UartRegisters.h"

namespace {
// IIR low three bits: received data, and with bit 3 masked off also the 16550A's
// character time-out.
constexpr uint8_t IirIdMask = 0x07;

constexpr uint8_t PicEoi = 0x20;
constexpr uint16_t PicMasterCommand = 0x20;
constexpr uint16_t PicSlaveCommand = 0xA0;

constexpr uint8_t Xoff = 0x13;
constexpr uint8_t Xon = 0x11;

constexpr uint16_t RingSize = 1024;
// About two minutes at 18 ticks a second, shared by the CTS and transmitter waits.
constexpr int16_t SendBudgetTicks = 2160;
// The inactivity limit of the key guards, three periods of 61 seconds at 18.2 ticks a
// second: sends that wait this long in all without a byte going out mean a caller who
// stopped reading (XOFF left on, a socket nobody reads).
constexpr int32_t StallLimitTicks = 3 * 61 * 182 / 10;

struct PortEntry {
  uint16_t Base;
  uint8_t Vector;
  uint8_t MaskBit;
};
constexpr PortEntry PortTable[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

struct {
  bool PortOpen = false;
  // The port's register addresses, its base plus each offset, set as the port opens,
  // so that an access adds nothing: the driver makes some ten of them for every key.
  uint16_t Reg[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint8_t IrqVector = 0;
  uint16_t IrqMaskBit = 0;
  uint16_t PicBase = 0;
  uint16_t IrqOnSlavePic = 0;
  InterruptHandler SavedIrqVector = nullptr;
  uint8_t ReceiveRing[RingSize] = {};
  uint16_t RingReadIndex = 0;
  uint16_t RingWriteIndex = 0;
  uint8_t CtsFlowControl = 1;
  uint8_t XonXoffFlowControl = 1;
  uint8_t XoffReceived = 0;
  // The ring is full and the receive interrupt is off: the caller's bytes wait in the
  // UART and behind it until ComReadChar makes room.
  bool ReceiveHeld = false;
  // Tick changes the send waits have seen since the last byte went out.
  int32_t StallTicks = 0;
} Com = {};

bool Stalled() { return Com.StallTicks >= StallLimitTicks; }

uint8_t InReg(uint16_t Offset) { return PortIn(Com.Reg[Offset]); }
void OutReg(uint16_t Offset, uint8_t Value) { PortOut(Com.Reg[Offset], Value); }

uint16_t NextIndex(uint16_t Index) { return static_cast<uint16_t>((Index + 1) % RingSize); }

// Counts changes of the BIOS tick word against the send budget. The mark is taken when
// the first wait begins, no earlier: a byte that needs no wait reads no clock.
struct TickBudget {
  bool Started = false;
  uint16_t LastTick;  // both set when the first wait begins
  int16_t Ticks;

  // One pass of a wait; true when the budget is used up, or output has stalled.
  bool Spent() {
    if (!Started) {
      Started = true;
      LastTick = BiosTickPeek();
      Ticks = SendBudgetTicks;
      return Stalled();
    }
    const uint16_t Now = BiosTickCount();
    if (Now != LastTick) {
      LastTick = Now;
      ++Com.StallTicks;
      if (--Ticks <= 0 || Stalled()) return true;
    }
    return false;
  }
};
}  // namespace

void ComOpen(int16_t Port) {
  if (Com.PortOpen || Port < 1 || Port > 4) return;
  const int16_t Irq = DoorInfo.NonStdIrq;
  if (Irq > 7) {
    Com.IrqOnSlavePic = 1;
    Com.PicBase = PicSlaveCommand;
  } else {
    Com.IrqOnSlavePic = 0;
    Com.PicBase = PicMasterCommand;
  }
  const PortEntry& Entry = PortTable[Port - 1];
  for (uint16_t Offset = 0; Offset < 8; ++Offset) Com.Reg[Offset] = static_cast<uint16_t>(Entry.Base + Offset);
  if (Irq == 0) {
    Com.IrqVector = Entry.Vector;
    Com.IrqMaskBit = Entry.MaskBit;
  } else {
    Com.IrqVector = static_cast<uint8_t>(Com.IrqOnSlavePic ? Irq + 0x68 : Irq + 8);
    Com.IrqMaskBit = static_cast<uint16_t>(1 << (Irq % 8));
  }

  // Clear a byte and an interrupt indication left pending in the UART.
  (void)InReg(UartRbr);
  (void)InReg(UartIir);

  DisableInterrupts();
  Com.SavedIrqVector = GetInterruptVector(Com.IrqVector);
  SetInterruptVector(Com.IrqVector, ComReceiveInterrupt);
  Com.RingReadIndex = 0;
  Com.RingWriteIndex = 0;
  Com.ReceiveHeld = false;
  Com.StallTicks = 0;
  OutReg(UartMcr, InReg(UartMcr) | McrOut2 | McrDtr | McrRts);
  OutReg(UartIer, IerReceivedData);
  const uint16_t MaskPort = static_cast<uint16_t>(Com.PicBase + 1);
  PortOut(MaskPort, static_cast<uint8_t>(PortIn(MaskPort) & ~Com.IrqMaskBit));
  EnableInterrupts();

  ComSetFifo(14);
  Com.PortOpen = true;
}

void ComSetParams(int32_t Rate, int16_t DataBits, int16_t Parity, int16_t StopBits) {
  if (!Com.PortOpen) return;
  ComSetBaud(Rate);
  ComSetLine(DataBits, Parity, StopBits);
}

void ComSetBaud(int32_t Rate) {
  if (Rate == 0) return;
  const uint16_t Divisor = static_cast<uint16_t>(static_cast<uint32_t>(115200 / Rate));
  DisableInterrupts();
  const uint8_t Kept = InReg(UartLcr);
  OutReg(UartLcr, Kept | LcrDlab);
  OutReg(UartDll, static_cast<uint8_t>(Divisor & 0xFF));
  OutReg(UartDlm, static_cast<uint8_t>(Divisor >> 8));
  OutReg(UartLcr, Kept);
  EnableInterrupts();
}

void ComSetLine(int16_t DataBits, int16_t Parity, int16_t StopBits) {
  if (Parity < 0 || Parity > 2 || DataBits < 5 || DataBits > 8 || StopBits < 1 || StopBits > 2) return;
  uint8_t Value = static_cast<uint8_t>(DataBits - 5);
  if (StopBits != 1) Value |= LcrTwoStopBits;
  if (Parity == 2) Value |= LcrParityEnable;
  if (Parity == 1) Value |= LcrParityEnable | LcrEvenParity;
  DisableInterrupts();
  OutReg(UartLcr, Value);
  EnableInterrupts();
}

void ComSetFifo(int16_t Level) {
  uint8_t Fcr = 0x00;
  switch (Level) {
    case 1: Fcr = FcrEnable | FcrTrigger1; break;
    case 4: Fcr = FcrEnable | FcrTrigger4; break;
    case 8: Fcr = FcrEnable | FcrTrigger8; break;
    case 14: Fcr = FcrEnable | FcrTrigger14; break;
    default: break;
  }
  OutReg(UartFcr, Fcr);
}

void ComReceiveInterrupt() {
  if ((InReg(UartIir) & IirIdMask) == IirReceivedData) {
    do {
      // A full ring takes no more: the rest stays in the UART, whose line holds the
      // caller back, until a read makes room (advancing onto the read index would
      // make 1024 unread bytes look like an empty ring).
      if (NextIndex(Com.RingWriteIndex) == Com.RingReadIndex) {
        OutReg(UartIer, 0);
        Com.ReceiveHeld = true;
        break;
      }
      const uint8_t Ch = InReg(UartRbr);
      if (Com.XonXoffFlowControl == 1 && Ch == Xoff) {
        Com.XoffReceived = 1;
        break;  // bytes still in the UART come with the next interrupt
      }
      if (Com.XonXoffFlowControl == 1 && Ch == Xon) {
        Com.XoffReceived = 0;
        break;
      }
      // Any stored byte ends an XOFF, so a pending XOFF never has a full ring behind it
      // and the send that waits on it always hears the caller's next byte.
      Com.XoffReceived = 0;
      Com.ReceiveRing[Com.RingWriteIndex] = Ch;
      Com.RingWriteIndex = NextIndex(Com.RingWriteIndex);
    } while (InReg(UartLsr) & LsrDataReady);
  }
  if (Com.IrqOnSlavePic != 0) PortOut(PicSlaveCommand, PicEoi);
  PortOut(PicMasterCommand, PicEoi);
}

bool ComCharReady() { return Com.RingReadIndex != Com.RingWriteIndex; }

namespace {
// Room again: the bytes waiting in the UART come with the next interrupt. Apart from
// ComReadChar, so that a read needs no stack frame for it.
[[gnu::noinline, gnu::cold]] void ReceiveAgain() {
  Com.ReceiveHeld = false;
  OutReg(UartIer, IerReceivedData);
}
}  // namespace

uint8_t ComReadChar() {
  if (Com.RingReadIndex == Com.RingWriteIndex) return 0xFF;
  const uint8_t Ch = Com.ReceiveRing[Com.RingReadIndex];
  Com.RingReadIndex = NextIndex(Com.RingReadIndex);
  if (Com.ReceiveHeld) ReceiveAgain();
  return Ch;
}

bool ComCarrier() {
  // Without an open port there is no line and so no caller.
  if (!Com.PortOpen) return false;
  return (InReg(UartMsr) & MsrDcd) != 0;
}

namespace {
// A wait of SendByte once the register has shown Bit clear: reads it again until the
// bit is set, against the byte's budget. Apart from SendByte, since a byte seldom waits.
[[gnu::noinline, gnu::cold]] bool WaitForBit(uint16_t Port, uint8_t Bit, TickBudget& Budget) {
  do {
    if (Budget.Spent()) return false;
  } while (!(PortIn(Port) & Bit));
  return true;
}

// The XOFF wait: XON, any other byte or the carrier's loss ends it, and so does output
// that has stalled for the inactivity limit (the byte then goes on as after a carrier
// loss). The tick reads let the processor sleep until the caller's next byte.
[[gnu::noinline, gnu::cold]] void WaitForXon(uint16_t MsrPort) {
  uint16_t LastTick = BiosTickPeek();
  while (Com.XoffReceived == 1 && (PortIn(MsrPort) & MsrDcd) && !Stalled()) {
    const uint16_t Now = BiosTickCount();
    if (Now != LastTick) {
      LastTick = Now;
      ++Com.StallTicks;
    }
  }
}

// One byte as ComSendChar sends it; ComSendString runs it for each of its bytes
// without a call per byte.
[[gnu::always_inline]] inline void SendByte(uint8_t Ch) {
  TickBudget Budget;
  OutReg(UartMcr, InReg(UartMcr) | McrOut2 | McrRts | McrDtr);
  if (Com.CtsFlowControl == 1 && !(InReg(UartMsr) & MsrCts) && !WaitForBit(Com.Reg[UartMsr], MsrCts, Budget))
    return;
  if (Com.XonXoffFlowControl == 1 && Com.XoffReceived == 1) WaitForXon(Com.Reg[UartMsr]);
  if (!(InReg(UartLsr) & LsrThrEmpty) && !WaitForBit(Com.Reg[UartLsr], LsrThrEmpty, Budget)) return;
  DisableInterrupts();
  OutReg(UartThr, Ch);
  EnableInterrupts();
  Com.StallTicks = 0;
}
}  // namespace

void ComSendChar(uint8_t Ch) {
  if (Com.PortOpen) SendByte(Ch);
}

void ComSendString(const Str255& Text) {
  for (const char Ch : Text.View()) {
    if (!Com.PortOpen) break;
    SendByte(static_cast<uint8_t>(Ch));
  }
}

bool ComSendStalled() { return Com.PortOpen && Stalled(); }

void ComClose() {
  if (!Com.PortOpen) return;
  Com.PortOpen = false;
  ComSetFifo(0);
  DisableInterrupts();
  const uint16_t MaskPort = static_cast<uint16_t>(Com.PicBase + 1);
  PortOut(MaskPort, static_cast<uint8_t>(PortIn(MaskPort) | Com.IrqMaskBit));
  OutReg(UartIer, 0);
  OutReg(UartMcr, static_cast<uint8_t>(InReg(UartMcr) & ~McrOut2));
  SetInterruptVector(Com.IrqVector, Com.SavedIrqVector);
  EnableInterrupts();
  // DTR stays up, so the modem keeps the call for the BBS.
  OutReg(UartMcr, static_cast<uint8_t>(InReg(UartMcr) & ~McrRts));
}

// Closes a port left open and forgets the flow-control settings and a pending XOFF.
void ComReset() {
  ComClose();
  Com = decltype(Com)();
}

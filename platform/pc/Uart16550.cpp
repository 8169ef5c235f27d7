#include "platform/pc/Uart16550.h"

#include <cstring>

namespace {
bool Loop(const Uart16550& U) { return (U.Mcr & McrLoop) != 0; }
bool Dlab(const Uart16550& U) { return (U.Lcr & LcrDlab) != 0; }
int Depth(const Uart16550& U) { return U.FifoEnabled ? UartFifoDepth : 1; }
// A position in the receive FIFO's ring (never negative, so no signed division).
int RingSlot(int Position) { return static_cast<int>(static_cast<unsigned>(Position) % UartFifoDepth); }

void ClearReceive(Uart16550& U) {
  U.ReceiveHead = 0;
  U.ReceiveCount = 0;
  U.TimeoutPending = false;
}

void ClearTransmit(Uart16550& U) {
  if (U.TransmitCount != 0) U.ThrEmptyPending = true;
  U.TransmitCount = 0;
}

// A byte finishing in the receive shift register: into the FIFO, or an overrun when
// the FIFO is full (the FIFO keeps its contents, the new byte is lost).
void ReceiveByte(Uart16550& U, uint8_t Ch) {
  if (U.ReceiveCount == Depth(U)) {
    U.LsrErrors |= LsrOverrun;
    return;
  }
  U.Receive[RingSlot(U.ReceiveHead + U.ReceiveCount)] = Ch;
  ++U.ReceiveCount;
  U.ReceiveActivity = true;
}

// Modem status inputs: the line's, or in loop mode the modem control outputs.
uint8_t SampleModemLines(Uart16550& U) {
  if (Loop(U)) {
    uint8_t Lines = 0;
    if (U.Mcr & McrRts) Lines |= MsrCts;
    if (U.Mcr & McrDtr) Lines |= MsrDsr;
    if (U.Mcr & McrOut1) Lines |= MsrRi;
    if (U.Mcr & McrOut2) Lines |= MsrDcd;
    return Lines;
  }
  if (!U.LineAttached || U.Line.ModemStatus == nullptr) return 0;
  if (U.Line.AnnouncesModemStatus) {
    // Taken before asking, so a change announced while the line answers is not missed.
    const uint32_t Changes = CallerLineStatusChanges.load(std::memory_order_relaxed);
    if (U.LineModemKnown && Changes == U.LineModemChanges) return U.LineModem;
    U.LineModemKnown = true;
    U.LineModemChanges = Changes;
  }
  U.MsrStands = false;
  U.LineModem = U.Line.ModemStatus(U.Line.Ctx) & (MsrCts | MsrDsr | MsrRi | MsrDcd);
  return U.LineModem;
}

// Takes the modem status inputs as sampled now, noting the deltas.
void TakeModemLines(Uart16550& U, uint8_t Now) {
  const uint8_t Changed = Now ^ U.ModemLines;
  if (Changed == 0) return;
  U.MsrStands = false;
  if (Changed & MsrCts) U.ModemDeltas |= MsrDeltaCts;
  if (Changed & MsrDsr) U.ModemDeltas |= MsrDeltaDsr;
  if (Changed & MsrDcd) U.ModemDeltas |= MsrDeltaDcd;
  if ((Changed & MsrRi) && !(Now & MsrRi)) U.ModemDeltas |= MsrTrailingRi;
  U.ModemLines = Now;
}

void UpdateModemLines(Uart16550& U) { TakeModemLines(U, SampleModemLines(U)); }

// What a line that took only part of the wire's bytes left moves to the front, in order.
[[gnu::noinline]] void KeepUntaken(Uart16550& U, int Taken) {
  std::memmove(U.Wire, U.Wire + Taken, static_cast<std::size_t>(U.WireCount - Taken));
  U.WireCount -= Taken;
}

// Offers the wire's bytes to the line once; what it does not take stays, in order.
void UartHandOverBytes(Uart16550& U) {
  if (U.WireCount == 0) return;
  int Taken = U.WireCount;  // no line: the bytes leave the connector into nothing
  if (U.LineAttached && U.Line.Transmit != nullptr)
    Taken = static_cast<int>(U.Line.Transmit(U.Line.Ctx, U.Wire, static_cast<std::size_t>(U.WireCount)));
  if (Taken >= U.WireCount)
    U.WireCount = 0;
  else if (Taken > 0)
    KeepUntaken(U, Taken);
}

// The FIFO's bytes move onto the wire as far as it has room, behind what is there.
void DrainTransmit(Uart16550& U) {
  if (U.TransmitCount == 0) return;
  if (U.WireCount == UartWireBatch) UartHandOverBytes(U);
  const int Moved = U.TransmitCount < UartWireBatch - U.WireCount ? U.TransmitCount : UartWireBatch - U.WireCount;
  if (Moved == 0) return;
  std::memcpy(U.Wire + U.WireCount, U.Transmit, static_cast<std::size_t>(Moved));
  U.WireCount += Moved;
  for (int I = Moved; I < U.TransmitCount; ++I) U.Transmit[I - Moved] = U.Transmit[I];
  U.TransmitCount -= Moved;
  if (U.TransmitCount == 0) U.ThrEmptyPending = true;
}

void TellModemControl(Uart16550& U) {
  // Loop mode holds DTR and RTS inactive at the connector.
  const bool Dtr = !Loop(U) && (U.Mcr & McrDtr) != 0;
  const bool Rts = !Loop(U) && (U.Mcr & McrRts) != 0;
  if (U.ModemControlTold && Dtr == U.ToldDtr && Rts == U.ToldRts) return;
  U.ModemControlTold = true;
  U.ToldDtr = Dtr;
  U.ToldRts = Rts;
  if (U.LineAttached && U.Line.SetModemControl != nullptr) U.Line.SetModemControl(U.Line.Ctx, Dtr, Rts);
}

void TellLineFormat(Uart16550& U) {
  const uint16_t Divisor = static_cast<uint16_t>(U.Dll | (U.Dlm << 8));
  const uint8_t Format = U.Lcr & static_cast<uint8_t>(~LcrDlab);
  if (U.LineFormatTold && Divisor == U.ToldDivisor && Format == U.ToldLcr) return;
  U.LineFormatTold = true;
  U.ToldDivisor = Divisor;
  U.ToldLcr = Format;
  if (U.LineAttached && U.Line.SetLineFormat != nullptr) U.Line.SetLineFormat(U.Line.Ctx, Divisor, Format);
}

void WriteFcr(Uart16550& U, uint8_t Value) {
  const bool Enable = (Value & FcrEnable) != 0;
  // Switching between FIFO and 16450 mode empties both FIFOs.
  if (Enable != U.FifoEnabled) {
    ClearReceive(U);
    ClearTransmit(U);
    U.FifoEnabled = Enable;
  }
  if (!Enable) {
    U.TriggerLevel = 1;
    return;
  }
  if (Value & FcrClearReceive) ClearReceive(U);
  if (Value & FcrClearTransmit) ClearTransmit(U);
  switch (Value & FcrTrigger14) {
    case FcrTrigger1: U.TriggerLevel = 1; break;
    case FcrTrigger4: U.TriggerLevel = 4; break;
    case FcrTrigger8: U.TriggerLevel = 8; break;
    default: U.TriggerLevel = 14; break;
  }
}

void WriteThr(Uart16550& U, uint8_t Value) {
  U.ThrEmptyPending = false;
  if (Loop(U)) {
    // The transmitter's output is fed straight back to the receiver.
    ReceiveByte(U, Value);
    U.ThrEmptyPending = true;
    return;
  }
  if (U.TransmitCount == Depth(U)) return;  // written while full: the byte is lost
  U.Transmit[U.TransmitCount++] = Value;
  DrainTransmit(U);
}

uint8_t ReadRbr(Uart16550& U) {
  if (U.ReceiveCount > 0) {
    U.LastReceived = U.Receive[U.ReceiveHead];
    U.ReceiveHead = RingSlot(U.ReceiveHead + 1);
    --U.ReceiveCount;
  }
  // A read restarts the character time-out.
  U.TimeoutPending = false;
  U.ReceiveActivity = true;
  return U.LastReceived;
}
uint8_t LsrValue(const Uart16550& U) {
  uint8_t Value = U.LsrErrors;
  if (U.ReceiveCount > 0) Value |= LsrDataReady;
  if (U.TransmitCount == 0) Value |= LsrThrEmpty | LsrTransmitterEmpty;
  return Value;
}

}  // namespace

void UartEvaluate(Uart16550& U) {
  const bool DataAvailable = U.FifoEnabled ? U.ReceiveCount >= U.TriggerLevel : U.ReceiveCount > 0;
  uint8_t Id = IirNoInterrupt;
  if ((U.Ier & IerLineStatus) && (U.LsrErrors & (LsrOverrun | LsrParityError | LsrFramingError | LsrBreak)))
    Id = IirLineStatus;
  else if ((U.Ier & IerReceivedData) && DataAvailable)
    Id = IirReceivedData;
  else if ((U.Ier & IerReceivedData) && U.TimeoutPending && U.ReceiveCount > 0)
    Id = IirCharTimeout;
  else if ((U.Ier & IerThrEmpty) && U.ThrEmptyPending)
    Id = IirThrEmpty;
  else if ((U.Ier & IerModemStatus) && U.ModemDeltas != 0)
    Id = IirModemStatus;
  U.Iir = static_cast<uint8_t>(Id | (U.FifoEnabled ? IirFifosEnabled : 0));

  const bool Output = Id != IirNoInterrupt && (U.Mcr & McrOut2) && !Loop(U);
  if (Output != U.IrqOutput) {
    U.IrqOutput = Output;
    if (U.IrqChanged != nullptr) U.IrqChanged(U);
  }
}

namespace {
// After a change of registers or FIFOs: IIR and the interrupt output, and whether the
// serial side now has work.
void Changed(Uart16550& U) {
  UartEvaluate(U);
  if (U.PollWanted != nullptr && UartNeedsPoll(U)) U.PollWanted(U);
}

// The register accesses that change something. Out of line, so that the plain ones
// (the driver polls LSR and MSR and rewrites MCR for every byte it sends) need no
// stack frame.

[[gnu::noinline]] uint8_t ReadRbrAccess(Uart16550& U) {
  const uint8_t Value = ReadRbr(U);
  Changed(U);  // receive activity, which the character time-out judges at the next poll
  return Value;
}

// Reading IIR while it shows THR empty acknowledges that interrupt.
[[gnu::noinline]] uint8_t AcknowledgeThrEmpty(Uart16550& U) {
  const uint8_t Value = U.Iir;
  U.ThrEmptyPending = false;
  UartEvaluate(U);
  return Value;
}

// The error bits clear on reading.
[[gnu::noinline]] uint8_t ReadLsrWithErrors(Uart16550& U) {
  const uint8_t Value = LsrValue(U);
  U.LsrErrors = 0;
  UartEvaluate(U);
  return Value;
}

// Whether the next MSR read may answer the modem lines as they stand (MsrStands).
void NoteMsrRead(Uart16550& U) {
  U.MsrStands = U.ModemDeltas == 0 && U.LineModemKnown && U.LineModem == U.ModemLines && !Loop(U);
}

[[gnu::noinline]] uint8_t ReadMsr(Uart16550& U) {
  const uint8_t Now = SampleModemLines(U);
  // The driver's CTS and DCD checks: nothing has changed.
  if (Now == U.ModemLines && U.ModemDeltas == 0) {
    NoteMsrRead(U);
    return Now;
  }
  TakeModemLines(U, Now);
  // The deltas clear on reading.
  const uint8_t Value = static_cast<uint8_t>(U.ModemLines | U.ModemDeltas);
  U.ModemDeltas = 0;
  Changed(U);
  NoteMsrRead(U);
  return Value;
}

[[gnu::noinline]] void WriteThrAccess(Uart16550& U, uint8_t Value) {
  WriteThr(U, Value);
  // A byte left in the FIFO (the line is stalled), or looped back to the receiver.
  if ((U.Ier & IerThrEmpty) != 0 || U.TransmitCount != 0 || Loop(U)) Changed(U);
}

[[gnu::noinline]] void WriteMcr(Uart16550& U, uint8_t Value) {
  const uint8_t Was = U.Mcr;
  U.Mcr = Value & 0x1F;
  U.MsrStands = false;
  TellModemControl(U);
  if (U.Mcr == Was) return;
  // The modem status inputs follow MCR only in loop mode (and on leaving it, when the
  // connector's lines come back); otherwise the next MSR read or poll samples them.
  if (((Was | U.Mcr) & McrLoop) != 0) UpdateModemLines(U);
  Changed(U);
}

[[gnu::noinline]] void WriteIer(Uart16550& U, uint8_t Value) {
  // Enabling the THR-empty interrupt while the THR is empty raises it at once.
  if ((Value & IerThrEmpty) && !(U.Ier & IerThrEmpty) && U.TransmitCount == 0) U.ThrEmptyPending = true;
  U.Ier = Value & 0x0F;
  Changed(U);
}

[[gnu::noinline]] void WriteFcrAccess(Uart16550& U, uint8_t Value) {
  WriteFcr(U, Value);
  Changed(U);
}

[[gnu::noinline]] void WriteLcr(Uart16550& U, uint8_t Value) {
  U.Lcr = Value;
  if (!Dlab(U)) TellLineFormat(U);
}
}  // namespace

namespace {
Uart16550& Of(void* Uart) { return *static_cast<Uart16550*>(Uart); }

// The chip's address decode, one accessor per register offset.
uint8_t ReadRegister0(void* Uart, uint16_t) {
  Uart16550& U = Of(Uart);
  return Dlab(U) ? U.Dll : ReadRbrAccess(U);
}
uint8_t ReadRegister1(void* Uart, uint16_t) {
  const Uart16550& U = Of(Uart);
  return Dlab(U) ? U.Dlm : U.Ier;
}
uint8_t ReadRegister2(void* Uart, uint16_t) {
  Uart16550& U = Of(Uart);
  return (U.Iir & 0x0F) == IirThrEmpty ? AcknowledgeThrEmpty(U) : U.Iir;
}
uint8_t ReadRegister3(void* Uart, uint16_t) { return Of(Uart).Lcr; }
uint8_t ReadRegister4(void* Uart, uint16_t) { return Of(Uart).Mcr; }
uint8_t ReadRegister5(void* Uart, uint16_t) {
  Uart16550& U = Of(Uart);
  return U.LsrErrors != 0 ? ReadLsrWithErrors(U) : LsrValue(U);
}
uint8_t ReadRegister6(void* Uart, uint16_t) {
  Uart16550& U = Of(Uart);
  // The driver's CTS and DCD checks: the last read's answer stands while the line
  // announces no change of its status.
  if (U.MsrStands && CallerLineStatusChanges.load(std::memory_order_relaxed) == U.LineModemChanges)
    return U.ModemLines;
  return ReadMsr(U);
}
uint8_t ReadRegister7(void* Uart, uint16_t) { return Of(Uart).Scr; }

void WriteRegister0(void* Uart, uint16_t, uint8_t Value) {
  Uart16550& U = Of(Uart);
  if (Dlab(U)) {
    U.Dll = Value;
  } else if (U.TransmitCount == 0 && U.WireCount < UartWireBatch && (U.Ier & IerThrEmpty) == 0 && !Loop(U)) {
    // The driver's usual case: the transmitter is empty and the byte goes straight
    // onto the wire; THR empty stays up, which matters only to its interrupt.
    U.Wire[U.WireCount++] = Value;
    U.ThrEmptyPending = true;
  } else {
    WriteThrAccess(U, Value);
  }
}
void WriteRegister1(void* Uart, uint16_t, uint8_t Value) {
  Uart16550& U = Of(Uart);
  if (Dlab(U))
    U.Dlm = Value;
  else
    WriteIer(U, Value);
}
void WriteRegister2(void* Uart, uint16_t, uint8_t Value) { WriteFcrAccess(Of(Uart), Value); }
void WriteRegister3(void* Uart, uint16_t, uint8_t Value) { WriteLcr(Of(Uart), Value); }
void WriteRegister4(void* Uart, uint16_t, uint8_t Value) {
  Uart16550& U = Of(Uart);
  // The driver sets the bits it wants before every byte: usually a change of nothing.
  if ((Value & 0x1F) != U.Mcr || !U.ModemControlTold) WriteMcr(U, Value);
}
// LSR is the factory test register on the 16550A, MSR is read-only.
void WriteNothing(void*, uint16_t, uint8_t) {}
void WriteRegister7(void* Uart, uint16_t, uint8_t Value) { Of(Uart).Scr = Value; }
}  // namespace

const PortReader UartRegisterReads[8] = {ReadRegister0, ReadRegister1, ReadRegister2, ReadRegister3,
                                         ReadRegister4, ReadRegister5, ReadRegister6, ReadRegister7};
const PortWriter UartRegisterWrites[8] = {WriteRegister0, WriteRegister1, WriteRegister2, WriteRegister3,
                                          WriteRegister4, WriteNothing,   WriteNothing,   WriteRegister7};


void UartConnect(Uart16550& U, const CallerLine* Line) {
  // What was sent belongs to the line that was there.
  UartHandOverBytes(U);
  U.WireCount = 0;
  U.Line = Line != nullptr ? *Line : CallerLine{};
  U.LineAttached = Line != nullptr;
  U.LineModemKnown = false;
  U.MsrStands = false;
  U.ModemControlTold = false;
  U.LineFormatTold = false;
  U.LineMayHaveInput = U.LineAttached && U.Line.Receive != nullptr;
  U.LineHasGivenInput = false;
  U.ModemLines = SampleModemLines(U);
  Changed(U);
}

namespace {
// Room on the wire again: a FIFO held back by a stalled line follows.
[[gnu::noinline]] void HandOverTheFifo(Uart16550& U) {
  DrainTransmit(U);
  UartHandOverBytes(U);
  UartEvaluate(U);
}
}  // namespace

bool UartHandOver(Uart16550& U) {
  UartHandOverBytes(U);
  if (U.TransmitCount != 0) [[unlikely]]
    HandOverTheFifo(U);
  return U.WireCount == 0 && U.TransmitCount == 0;
}

namespace {
// One pass of the serial side up to the evaluation; Changed is set when IIR or the
// interrupt output may differ. A pass only adds to what is pending (bytes, the
// time-out, THR empty, modem deltas), so passes in a row may share one evaluation.
bool PollSerialSide(Uart16550& U, bool& Changed) {
  if (U.TransmitCount != 0) {
    UartHandOverBytes(U);
    DrainTransmit(U);
    UartHandOverBytes(U);
    Changed = true;
  }
  bool Arrived = false;
  if (U.LineMayHaveInput && U.ReceiveCount < Depth(U) && !Loop(U)) {
    uint8_t Buffer[UartFifoDepth];
    const std::size_t Got = U.Line.Receive(U.Line.Ctx, Buffer, static_cast<std::size_t>(Depth(U) - U.ReceiveCount));
    // The bytes finish in the receive shift register in turn; a line answers no more
    // than the room it was asked for, so none of them overruns the FIFO.
    for (std::size_t I = 0; I < Got; ++I)
      U.Receive[RingSlot(U.ReceiveHead + U.ReceiveCount + static_cast<int>(I))] = Buffer[I];
    U.ReceiveCount += static_cast<int>(Got);
    // An answer of 0 means the line is empty until it announces more, and so does a
    // line that says it has nothing left; a shorter answer alone need not (a filter may
    // have held bytes back). A line that does not announce is asked every time.
    if (U.Line.AnnouncesInput) U.LineMayHaveInput = Got > 0 && CallerLineInputPending(U.Line);
    if (Got > 0) {
      U.LineHasGivenInput = true;
      U.ReceiveActivity = true;
    }
    Arrived = Got > 0;
    Changed |= Arrived;
  }
  // The character time-out: data waits below the trigger level and a whole pass went
  // by without a byte arriving or being read.
  if (!U.ReceiveActivity && U.FifoEnabled && U.ReceiveCount > 0 && !U.TimeoutPending) {
    U.TimeoutPending = true;
    Changed = true;
  }
  U.ReceiveActivity = false;
  if (U.Ier & IerModemStatus) {
    UpdateModemLines(U);
    Changed = true;
  }
  return Arrived;
}
}  // namespace

bool UartPoll(Uart16550& U) {
  // Runs at entry points while the port has work (UartNeedsPoll); it touches IIR and
  // the interrupt output only when something changed, once for both passes.
  bool Changed = false;
  const bool Arrived = PollSerialSide(U, Changed);
  if (Arrived) PollSerialSide(U, Changed);
  if (Changed) UartEvaluate(U);
  return Arrived;
}

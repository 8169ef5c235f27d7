#include "platform/Uart16550.h"

namespace {
bool Loop(const Uart16550& U) { return (U.Mcr & McrLoop) != 0; }
bool Dlab(const Uart16550& U) { return (U.Lcr & LcrDlab) != 0; }
int Depth(const Uart16550& U) { return U.FifoEnabled ? UartFifoDepth : 1; }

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
  U.Receive[(U.ReceiveHead + U.ReceiveCount) % UartFifoDepth] = Ch;
  ++U.ReceiveCount;
  U.ReceiveActivity = true;
}

// Modem status inputs: the line's, or in loop mode the modem control outputs.
uint8_t SampleModemLines(const Uart16550& U) {
  if (Loop(U)) {
    uint8_t Lines = 0;
    if (U.Mcr & McrRts) Lines |= MsrCts;
    if (U.Mcr & McrDtr) Lines |= MsrDsr;
    if (U.Mcr & McrOut1) Lines |= MsrRi;
    if (U.Mcr & McrOut2) Lines |= MsrDcd;
    return Lines;
  }
  if (!U.LineAttached || U.Line.ModemStatus == nullptr) return 0;
  return U.Line.ModemStatus(U.Line.Ctx) & (MsrCts | MsrDsr | MsrRi | MsrDcd);
}

void UpdateModemLines(Uart16550& U) {
  const uint8_t Now = SampleModemLines(U);
  const uint8_t Changed = Now ^ U.ModemLines;
  if (Changed & MsrCts) U.ModemDeltas |= MsrDeltaCts;
  if (Changed & MsrDsr) U.ModemDeltas |= MsrDeltaDsr;
  if (Changed & MsrDcd) U.ModemDeltas |= MsrDeltaDcd;
  if ((Changed & MsrRi) && !(Now & MsrRi)) U.ModemDeltas |= MsrTrailingRi;
  U.ModemLines = Now;
}

// Output held in the transmit FIFO leaves as fast as the line accepts it.
void DrainTransmit(Uart16550& U) {
  if (U.TransmitCount == 0) return;
  int Sent = U.TransmitCount;  // no line: the bytes leave the connector into nothing
  if (U.LineAttached && U.Line.Transmit != nullptr)
    Sent = static_cast<int>(U.Line.Transmit(U.Line.Ctx, U.Transmit, static_cast<std::size_t>(U.TransmitCount)));
  if (Sent <= 0) return;
  if (Sent > U.TransmitCount) Sent = U.TransmitCount;
  for (int I = Sent; I < U.TransmitCount; ++I) U.Transmit[I - Sent] = U.Transmit[I];
  U.TransmitCount -= Sent;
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
    U.ReceiveHead = (U.ReceiveHead + 1) % UartFifoDepth;
    --U.ReceiveCount;
  }
  // A read restarts the character time-out.
  U.TimeoutPending = false;
  U.ReceiveActivity = true;
  return U.LastReceived;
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
    if (U.IrqChanged != nullptr) U.IrqChanged();
  }
}

uint8_t UartRead(Uart16550& U, uint16_t Offset) {
  uint8_t Value = 0xFF;
  switch (Offset & 7) {
    case UartRbr:
      Value = Dlab(U) ? U.Dll : ReadRbr(U);
      break;
    case UartIer:
      Value = Dlab(U) ? U.Dlm : U.Ier;
      break;
    case UartIir:
      Value = U.Iir;
      // Reading IIR while it shows THR empty acknowledges that interrupt.
      if ((Value & 0x0F) == IirThrEmpty) U.ThrEmptyPending = false;
      break;
    case UartLcr:
      Value = U.Lcr;
      break;
    case UartMcr:
      Value = U.Mcr;
      break;
    case UartLsr:
      Value = U.LsrErrors;
      if (U.ReceiveCount > 0) Value |= LsrDataReady;
      if (U.TransmitCount == 0) Value |= LsrThrEmpty | LsrTransmitterEmpty;
      U.LsrErrors = 0;
      break;
    case UartMsr:
      UpdateModemLines(U);
      Value = static_cast<uint8_t>(U.ModemLines | U.ModemDeltas);
      U.ModemDeltas = 0;
      break;
    case UartScr:
      Value = U.Scr;
      break;
  }
  UartEvaluate(U);
  return Value;
}

void UartWrite(Uart16550& U, uint16_t Offset, uint8_t Value) {
  switch (Offset & 7) {
    case UartThr:
      if (Dlab(U))
        U.Dll = Value;
      else
        WriteThr(U, Value);
      break;
    case UartIer:
      if (Dlab(U)) {
        U.Dlm = Value;
      } else {
        // Enabling the THR-empty interrupt while the THR is empty raises it at once.
        if ((Value & IerThrEmpty) && !(U.Ier & IerThrEmpty) && U.TransmitCount == 0) U.ThrEmptyPending = true;
        U.Ier = Value & 0x0F;
      }
      break;
    case UartFcr:
      WriteFcr(U, Value);
      break;
    case UartLcr:
      U.Lcr = Value;
      if (!Dlab(U)) TellLineFormat(U);
      break;
    case UartMcr:
      U.Mcr = Value & 0x1F;
      TellModemControl(U);
      UpdateModemLines(U);
      break;
    case UartLsr:  // factory test register on the 16550A; writing it is not used
    case UartMsr:
      break;
    case UartScr:
      U.Scr = Value;
      break;
  }
  UartEvaluate(U);
}

void UartConnect(Uart16550& U, const CallerLine* Line) {
  U.Line = Line != nullptr ? *Line : CallerLine{};
  U.LineAttached = Line != nullptr;
  U.ModemControlTold = false;
  U.LineFormatTold = false;
  U.ModemLines = SampleModemLines(U);
  UartEvaluate(U);
}

bool UartPoll(Uart16550& U) {
  // Runs at every platform entry point: it touches IIR and the interrupt output only
  // when something changed.
  bool Changed = false;
  if (U.TransmitCount != 0) {
    DrainTransmit(U);
    Changed = true;
  }
  bool Arrived = false;
  if (U.LineAttached && !Loop(U) && U.Line.Receive != nullptr && U.ReceiveCount < Depth(U)) {
    uint8_t Buffer[UartFifoDepth];
    const std::size_t Got = U.Line.Receive(U.Line.Ctx, Buffer, static_cast<std::size_t>(Depth(U) - U.ReceiveCount));
    for (std::size_t I = 0; I < Got; ++I) ReceiveByte(U, Buffer[I]);
    Arrived = Got > 0;
    Changed |= Arrived;
  }
  // The character time-out: data waits below the trigger level and a whole pass went
  // by without a byte arriving or being read.
  if (U.FifoEnabled && U.ReceiveCount > 0 && !U.ReceiveActivity && !U.TimeoutPending) {
    U.TimeoutPending = true;
    Changed = true;
  }
  U.ReceiveActivity = false;
  if (U.Ier & IerModemStatus) {
    UpdateModemLines(U);
    Changed = true;
  }
  if (Changed) UartEvaluate(U);
  return Arrived;
}

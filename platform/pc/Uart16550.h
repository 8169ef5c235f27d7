// SPDX-License-Identifier: MIT
// The 16550A UART (8250 family): registers at offsets 0-7 from the port's base, a
// 16-byte receive FIFO and transmit FIFO, and the serial side wired to a caller line.
#pragma once

#include <cstdint>

#include "platform/line/CallerLine.h"
#include "platform/pc/IoPorts.h"

// Register offsets. With LCR bit 7 (DLAB) set, offsets 0 and 1 are the divisor latch.
inline constexpr uint16_t UartRbr = 0;  // read
inline constexpr uint16_t UartThr = 0;  // write
inline constexpr uint16_t UartDll = 0;
inline constexpr uint16_t UartIer = 1;
inline constexpr uint16_t UartDlm = 1;
inline constexpr uint16_t UartIir = 2;  // read
inline constexpr uint16_t UartFcr = 2;  // write
inline constexpr uint16_t UartLcr = 3;
inline constexpr uint16_t UartMcr = 4;
inline constexpr uint16_t UartLsr = 5;
inline constexpr uint16_t UartMsr = 6;
inline constexpr uint16_t UartScr = 7;

// IER
inline constexpr uint8_t IerReceivedData = 0x01;
inline constexpr uint8_t IerThrEmpty = 0x02;
inline constexpr uint8_t IerLineStatus = 0x04;
inline constexpr uint8_t IerModemStatus = 0x08;

// IIR: bit 0 clear while an interrupt is pending, bits 1-3 its identification (highest
// priority first: line status, received data or character time-out, THR empty, modem
// status), bits 6-7 set while the FIFOs are enabled.
inline constexpr uint8_t IirNoInterrupt = 0x01;
inline constexpr uint8_t IirModemStatus = 0x00;
inline constexpr uint8_t IirThrEmpty = 0x02;
inline constexpr uint8_t IirReceivedData = 0x04;
inline constexpr uint8_t IirLineStatus = 0x06;
inline constexpr uint8_t IirCharTimeout = 0x0C;
inline constexpr uint8_t IirFifosEnabled = 0xC0;

// FCR. The trigger level bits count only with the FIFO enable bit set in the same write.
inline constexpr uint8_t FcrEnable = 0x01;
inline constexpr uint8_t FcrClearReceive = 0x02;
inline constexpr uint8_t FcrClearTransmit = 0x04;
inline constexpr uint8_t FcrDmaMode = 0x08;
inline constexpr uint8_t FcrTrigger1 = 0x00;
inline constexpr uint8_t FcrTrigger4 = 0x40;
inline constexpr uint8_t FcrTrigger8 = 0x80;
inline constexpr uint8_t FcrTrigger14 = 0xC0;

// LCR
inline constexpr uint8_t LcrWordLength = 0x03;  // 0..3 = 5..8 data bits
inline constexpr uint8_t LcrTwoStopBits = 0x04;
inline constexpr uint8_t LcrParityEnable = 0x08;
inline constexpr uint8_t LcrEvenParity = 0x10;
inline constexpr uint8_t LcrStickParity = 0x20;
inline constexpr uint8_t LcrBreak = 0x40;
inline constexpr uint8_t LcrDlab = 0x80;

// MCR. On the PC, OUT2 switches the UART's interrupt output onto the bus; in loop mode
// the outputs are held inactive and fed back to the modem status inputs (RTS to CTS,
// DTR to DSR, OUT1 to RI, OUT2 to DCD).
inline constexpr uint8_t McrDtr = 0x01;
inline constexpr uint8_t McrRts = 0x02;
inline constexpr uint8_t McrOut1 = 0x04;
inline constexpr uint8_t McrOut2 = 0x08;
inline constexpr uint8_t McrLoop = 0x10;

// LSR
inline constexpr uint8_t LsrDataReady = 0x01;
inline constexpr uint8_t LsrOverrun = 0x02;
inline constexpr uint8_t LsrParityError = 0x04;
inline constexpr uint8_t LsrFramingError = 0x08;
inline constexpr uint8_t LsrBreak = 0x10;
inline constexpr uint8_t LsrThrEmpty = 0x20;
inline constexpr uint8_t LsrTransmitterEmpty = 0x40;
inline constexpr uint8_t LsrFifoError = 0x80;

// MSR: deltas since the last MSR read in bits 0-3, the lines in bits 4-7.
inline constexpr uint8_t MsrDeltaCts = 0x01;
inline constexpr uint8_t MsrDeltaDsr = 0x02;
inline constexpr uint8_t MsrTrailingRi = 0x04;
inline constexpr uint8_t MsrDeltaDcd = 0x08;
inline constexpr uint8_t MsrCts = 0x10;
inline constexpr uint8_t MsrDsr = 0x20;
inline constexpr uint8_t MsrRi = 0x40;
inline constexpr uint8_t MsrDcd = 0x80;

inline constexpr int UartFifoDepth = 16;
// Bytes that have left the transmitter are handed to the line in batches of up to
// this many: the wire is faster than any line behind it, and one call per batch
// instead of one per byte is what lets a long display keep up with a socket.
inline constexpr int UartWireBatch = 4096;
// The PC's 1.8432 MHz crystal: divisor 1 is 115200 bits per second.
inline constexpr uint32_t UartBaudClock = 115200;

struct Uart16550 {
  // Serial side.
  CallerLine Line = {};
  bool LineAttached = false;
  // Called when the interrupt output (after the OUT2 gate) changes level.
  void (*IrqChanged)(Uart16550& U) = nullptr;
  bool IrqOutput = false;
  // Called after a register access that leaves the serial side work for the next poll
  // (see UartNeedsPoll).
  void (*PollWanted)(Uart16550& U) = nullptr;
  // The line may hold bytes for Receive: always for a line that does not announce its
  // input; for one that does, from its announcement until Receive answers 0.
  bool LineMayHaveInput = false;

  // Registers. The port starts as the BBS left it with the call up: DTR and RTS
  // raised, 8 data bits, no parity, 1 stop bit.
  uint8_t Ier = 0;
  uint8_t Iir = IirNoInterrupt;
  uint8_t Lcr = 0x03;
  uint8_t Mcr = McrDtr | McrRts;
  uint8_t LsrErrors = 0;
  uint8_t Scr = 0;
  uint8_t Dll = 0x01;
  uint8_t Dlm = 0x00;
  bool FifoEnabled = false;
  int TriggerLevel = 1;

  uint8_t Receive[UartFifoDepth] = {};
  int ReceiveHead = 0;
  int ReceiveCount = 0;
  uint8_t LastReceived = 0;
  uint8_t Transmit[UartFifoDepth] = {};
  int TransmitCount = 0;
  // Sent and not yet handed to the line (see UartHandOver). The transmitter moves a
  // byte here as soon as there is room, so THR empty reads as it would on a wire that
  // is never busy; the FIFO fills only while the line takes nothing.
  uint8_t Wire[UartWireBatch] = {};
  int WireCount = 0;

  bool TimeoutPending = false;
  bool ReceiveActivity = false;  // a byte arrived or RBR was read since the last poll
  bool ThrEmptyPending = false;
  uint8_t ModemLines = 0;  // last seen, MSR bits 4-7
  // The line's last answer on its modem status, while it stands (AnnouncesModemStatus).
  bool LineModemKnown = false;
  uint8_t LineModem = 0;
  uint32_t LineModemChanges = 0;  // CallerLineStatusChanges when the line was asked
  uint8_t ModemDeltas = 0;

  // What the line was last told; a line just attached has been told nothing, so the
  // first MCR write and the first LCR write that closes the latch always reach it.
  bool ModemControlTold = false;
  bool ToldDtr = false;
  bool ToldRts = false;
  bool LineFormatTold = false;
  uint16_t ToldDivisor = 0;
  uint8_t ToldLcr = 0;
};

// Puts Line on the connector (nullptr: nothing there); the modem status inputs are
// taken as they stand, so attaching raises no delta.
void UartConnect(Uart16550& U, const CallerLine* Line);

// Register access by offset 0..7 (higher address bits are ignored, as the chip decodes three).
uint8_t UartRead(Uart16550& U, uint16_t Offset);
void UartWrite(Uart16550& U, uint16_t Offset, uint8_t Value);
// The same one register at a time in the I/O bus's form (Ctx is the Uart16550, Port is
// not looked at): the chip's address decode, so that the board can wire each register
// to its own port address and an access needs no decoding of its own.
extern const PortReader UartRegisterReads[8];
extern const PortWriter UartRegisterWrites[8];

// One pass of the serial side: held output offered to the line, received bytes taken
// into the FIFO as far as it has room (the rest stays in the line), the character
// time-out armed after a pass without receive activity. True when bytes arrived. A
// pass when UartNeedsPoll is false changes nothing, so the board runs it only then.
bool UartPoll(Uart16550& U);

// Hands the bytes on the wire to the line, as far as it takes them; true when none are
// left. The board calls it at every service pass and before the door sleeps.
bool UartHandOver(Uart16550& U);

// Whether a poll would do anything: output held back by the line, input the line may
// hold while the FIFO has room, FIFO contents the character time-out still has to
// judge, or modem status interrupts to watch for. A receive event alone needs no poll:
// with the FIFO empty there is nothing to time out. Inline: the service pass asks it of
// every port.
inline bool UartNeedsPoll(const Uart16550& U) {
  if (U.TransmitCount != 0 || (U.Ier & IerModemStatus) != 0) return true;
  if (U.FifoEnabled && U.ReceiveCount > 0 && !U.TimeoutPending) return true;
  const int Depth = U.FifoEnabled ? UartFifoDepth : 1;
  return U.LineAttached && (U.Mcr & McrLoop) == 0 && U.Line.Receive != nullptr && U.ReceiveCount < Depth &&
         (U.LineMayHaveInput || !U.Line.AnnouncesInput);
}

// Turns enabled and pending interrupts into IIR and the interrupt output level.
void UartEvaluate(Uart16550& U);

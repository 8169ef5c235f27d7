// SPDX-License-Identifier: MIT
// The 16550A UART (8250 family): registers at offsets 0-7 from the port's base, a
// 16-byte receive FIFO and transmit FIFO, and the serial side wired to a caller line.
#pragma once

#include <cstdint>

#include "platform/line/CallerLine.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/UartRegisters.h"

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
  // input; for one that does, from its announcement until Receive answers 0 or the
  // line says nothing is left (InputPending). Never without a line that has Receive.
  bool LineMayHaveInput = false;
  bool LineHasGivenInput = false;  // Receive has answered bytes since the line was attached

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
  // The last MSR read found nothing to take (no deltas, the line's answer known and as
  // taken, not in loop mode): until the line announces a change of its status, or
  // something here changes, a read answers the modem lines as they stand.
  bool MsrStands = false;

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

// Register access one register at a time in the I/O bus's form (Ctx is the Uart16550, Port is
// not looked at): the chip's address decode, so that the board can wire each register
// to its own port address and an access needs no decoding of its own.
extern const PortReader UartRegisterReads[8];
extern const PortWriter UartRegisterWrites[8];

// A pass of the serial side: held output offered to the line, received bytes taken
// into the FIFO as far as it has room (the rest stays in the line), the character
// time-out armed after a pass without receive activity. When bytes arrived a second
// pass follows at once: a line hands over a burst faster than any wire, so it is
// silent by then and what stays below the trigger level is timed out in the same
// call. True when bytes arrived. A poll when UartNeedsPoll is false changes nothing,
// so the board runs it only then.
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
  return U.LineMayHaveInput && U.ReceiveCount < Depth && (U.Mcr & McrLoop) == 0;
}

// A line that announces its input has announced some: Receive may answer bytes again.
inline void UartLineAnnounced(Uart16550& U) { U.LineMayHaveInput = U.LineAttached && U.Line.Receive != nullptr; }

// Turns enabled and pending interrupts into IIR and the interrupt output level.
void UartEvaluate(Uart16550& U);

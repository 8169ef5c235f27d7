// SPDX-License-Identifier: MIT
// An in-memory caller line for tests: records what the door sent, holds bytes queued
// for the door to receive, and has modem lines the test sets. Plus a log of every
// I/O port access, for checking the driver's register sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/CallerLine.h"

struct MemoryLine {
  std::string Sent;       // everything accepted from the transmitter, in order
  std::string Incoming;   // queued for the receiver, taken from the front
  uint8_t Modem = LineCts | LineDsr | LineDcd;
  // Bytes the line still accepts before it stalls (Transmit answers 0); negative: no limit.
  long TransmitRoom = -1;
  bool Dtr = false, Rts = false;
  int ModemControlCalls = 0;
  uint16_t Divisor = 0;
  uint8_t Lcr = 0;
  int LineFormatCalls = 0;
  int Flushes = 0;
  std::size_t ReceiveCalls = 0;
  // Queued bytes are announced (CallerLineInputArrived); false: a line that does not
  // announce, which the UART asks at every entry point. Read when the line is attached.
  bool AnnouncesInput = true;
  // Changes of Modem are announced (CallerLineStatusChanged) by the setters below;
  // false: a line whose modem lines the UART reads at every MSR read.
  bool AnnouncesModemStatus = true;
  // A line that goes away is taken off the port it is attached to, so that no later
  // test's UART hands bytes to it.
  ~MemoryLine();
};

// The CallerLine seam over Line (which must outlive its use).
CallerLine MemoryLineSeam(MemoryLine& Line);
// Attaches Line to COM Port.
void AttachMemoryLine(int Port, MemoryLine& Line);

// Everything the door has sent on Line: what the UARTs still hold is handed over first,
// as the next service pass or wait would.
std::string& MemoryLineSent(MemoryLine& Line);

void MemoryLineQueue(MemoryLine& Line, std::string_view Bytes);
void MemoryLineSetCarrier(MemoryLine& Line, bool On);
void MemoryLineSetCts(MemoryLine& Line, bool On);

struct PortAccess {
  bool Write = false;
  uint16_t Port = 0;
  uint8_t Value = 0;
  bool InterruptsOn = true;  // the processor's interrupt flag during the access
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// Starts recording every port access (clearing what was recorded).
void PortLogStart();
void PortLogStop();
const std::vector<PortAccess>& PortLog();
void PortLogClear();
// The writes to one port, in order.
std::vector<uint8_t> PortLogWrites(uint16_t Port);
// Whether any access, read or write, touched Port.
bool PortLogTouched(uint16_t Port);
// One line per access: "R 3FE=B0", "W 3FC=0B", with " cli" while interrupts are off.
std::vector<std::string> PortLogLines();

// Runs the platform's service passes N times (each one moves received bytes into the
// UARTs and delivers interrupts), as the door's polling would.
void RunServicePasses(int N = 2);

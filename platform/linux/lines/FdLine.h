// SPDX-License-Identifier: MIT
// A caller line over file descriptors: a socket, a pipe pair, a terminal or a serial
// device. Output is collected and written in large writes; input is read by the poll
// loop into a bounded buffer, so a caller who floods the door cannot grow its memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line/CallerLine.h"

// Input collected beyond this is left in the kernel (the sender is then held back).
inline constexpr std::size_t LineReceiveCapacity = 16 * 1024;
// Output is handed to the kernel when this much is collected, or when the door waits.
inline constexpr std::size_t LineTransmitCapacity = 64 * 1024;

enum class FdLineKind {
  Stream,  // socket, pipe or terminal: carrier while the connection is open
  Serial,  // serial device: speed, format and modem lines, carrier from DCD
};

// Takes InFd and OutFd (the same descriptor for a socket) and sets them non-blocking;
// terminals are put in raw mode. OwnsFds: Close closes them (otherwise only their
// modes are given back). Watches them in the poll loop.
CallerLine FdLineCreate(int InFd, int OutFd, FdLineKind Kind, bool OwnsFds);

// Counters of one FdLine, for tests and benchmarks.
struct FdLineStats {
  uint64_t WriteCalls = 0;
  uint64_t ReadCalls = 0;
  std::size_t Received = 0;  // bytes waiting in the receive buffer
  std::size_t Pending = 0;   // bytes collected and not yet written
};
FdLineStats FdLineGetStats(const CallerLine& Line);

// Writes what is collected, waiting for the kernel up to TimeoutMs while it keeps
// taking bytes (the last output at exit).
void FdLineDrain(const CallerLine& Line, int TimeoutMs);

// Looks at every line without waiting: what the kernel holds is read in, a hang-up is
// noticed, and a serial device's modem lines are read again at their next status read.
void FdLinesLook();

// SIGHUP: every line loses its carrier. Safe to call from a signal handler.
void CallerLinesHangUp();
bool CallerLinesHungUp();
void CallerLinesHangUpReset();

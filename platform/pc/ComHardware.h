// SPDX-License-Identifier: MIT
// The PC's serial hardware as a whole: the four COM ports' UARTs on the I/O bus, wired
// to the interrupt controllers, each with a caller line on its connector.
#pragma once

#include <cstdint>

#include "platform/line/CallerLine.h"

inline constexpr uint16_t Com1Base = 0x3F8;
inline constexpr uint16_t Com2Base = 0x2F8;
inline constexpr uint16_t Com3Base = 0x3E8;
inline constexpr uint16_t Com4Base = 0x2E8;
// The IRQ lines COM1 .. COM4 are wired to unless set otherwise.
inline constexpr int ComStandardIrqs[4] = {4, 3, 4, 3};

// Connects Line to COM Port (1..4); the port's UART then talks to it.
void AttachCallerLine(int Port, const CallerLine& Line);
// Takes the line off COM Port's connector: no carrier, CTS low, output goes nowhere.
void DetachCallerLine(int Port);
// Whether COM Port's line is open: only an open line is asked for input when a line
// announces some, and flushed before the door sleeps. On as a line is attached. A line
// that has no input and holds no output until it says otherwise (a port whose line is
// not open yet) turns it off, and on again as it opens.
void SetCallerLineOpen(int Port, bool Open);
// Wires COM Port's interrupt output to IRQ line Irq (standard: COM1/3 4, COM2/4 3).
void SetPortIrq(int Port, int Irq);
// Another way to the same line on COM Port's connector, which answers every call as
// From does (a line whose front layer steps aside once it only passes calls on): the
// UART goes on as it was, nothing handed over or sampled again. Only while From is the
// port's line (same context and receive); false otherwise.
bool ReplaceCallerLine(int Port, const CallerLine& From, const CallerLine& To);

// Hands what the UARTs have sent to their lines (done at every service pass and before
// the door sleeps; the lines are closed only after it).
void ComHardwareHandOver();

// Fits the UARTs on the bus and hooks them into the platform's service loop
// (idempotent; the first port access does it).
void ComHardwareInstall();
void ComHardwareReset();

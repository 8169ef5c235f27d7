// The PC's serial hardware as a whole: the four COM ports' UARTs on the I/O bus, wired
// to the interrupt controllers, each with a caller line on its connector.
#pragma once

#include "platform/CallerLine.h"

// Connects Line to COM Port (1..4); the port's UART then talks to it.
void AttachCallerLine(int Port, const CallerLine& Line);
// Wires COM Port's interrupt output to IRQ line Irq (standard: COM1/3 4, COM2/4 3).
void SetPortIrq(int Port, int Irq);

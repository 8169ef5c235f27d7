// SPDX-License-Identifier: MIT
// The 8250-family UART's registers as the data sheet lays them out: offsets from the
// port's base address and the bits of each. The model of the chip, the door's driver
// and the Linux serial line all speak of them by these names.
#pragma once

#include <cstdint>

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

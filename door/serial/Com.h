// SPDX-License-Identifier: MIT
// The UART driver: one COM port, received bytes by interrupt into a ring, output
// byte by byte under CTS and XON/XOFF flow control, carrier watched.
#pragma once

#include <cstdint>

#include "door/Types.h"

void ComOpen(int16_t Port);
void ComSetParams(int32_t Rate, int16_t DataBits, int16_t Parity, int16_t StopBits);
void ComSetBaud(int32_t Rate);
void ComSetLine(int16_t DataBits, int16_t Parity, int16_t StopBits);
void ComSetFifo(int16_t Level);
void ComReceiveInterrupt();
bool ComCharReady();
uint8_t ComReadChar();
bool ComCarrier();
void ComSendChar(uint8_t Ch);
void ComSendString(const Str255& Text);
// True once the sends have waited three minutes in all (the inactivity limit) without
// a byte going out: the caller has stopped taking output. Every later wait gives up at
// once until a byte goes out again.
bool ComSendStalled();
void ComClose();
void ComReset();

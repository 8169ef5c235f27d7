// SPDX-License-Identifier: MIT
// The local ANSI emulator: renders the door's byte stream on the local console.
#pragma once

#include <cstdint>

#include "door/Types.h"

extern Str255 PendingEscape;
extern int16_t SavedRow;
extern int16_t SavedColumn;

void LocalWriteChar(uint8_t Ch);
void LocalWrite(const Str255& Text);
bool IsDigit(uint8_t Ch);
Str255 TakeLeadingNumber(const Str255& Text, int16_t& N);

// SPDX-License-Identifier: MIT
// The remote ANSI probe.
#pragma once

#include <cstdint>

// True when the caller's terminal answers the cursor-position request; always true in
// local mode, without sending anything.
bool DoorDetectAnsi();
int16_t WaitForByte(int16_t Seconds);

// SPDX-License-Identifier: MIT
// Multitasker detection and the release of time slices while the door waits.
#pragma once

#include <cstdint>

extern int16_t MultitaskerKind;

int16_t DetectMultitasker();
void ReleaseTimeSlice();

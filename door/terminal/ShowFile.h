// SPDX-License-Identifier: MIT
// Text file display with paging every 24 lines.
#pragma once

#include "door/Types.h"

void DoorShowFile(const Str255& FileName, bool Paging);

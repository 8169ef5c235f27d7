// Key input with the caller guards, and line input.
#pragma once

#include <cstdint>

#include "door/Types.h"

uint8_t DoorGetKey();
Str255 DoorInputLine(int16_t MaxLen);

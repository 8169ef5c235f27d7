// SPDX-License-Identifier: MIT
// Pieces the wall's main flow and its entry dialogue share.
#pragma once

#include <cstdint>

// The horizontal rule, 78 single-line box bytes, in the rule colour.
void PrintWallRule();
// a..z to A..Z, every other byte unchanged.
uint8_t UpperKey(uint8_t Key);

// SPDX-License-Identifier: MIT
// Numbers written as text, by the one rule of the door's files and command line.
#pragma once

#include <cstdint>
#include <string_view>

// Parses a whole integer: optional sign, then decimal digits within 32-bit signed,
// or "$" and hexadecimal digits within 32 bits. False when Text is anything else.
bool ParseInteger(std::string_view Text, int32_t& Value);

// Text to number: leading blanks are passed over, the rest must be a whole integer;
// otherwise 0. Never an error.
int32_t TextToNumber(std::string_view Text);

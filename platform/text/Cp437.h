// SPDX-License-Identifier: MIT
// Code page 437: the PC's character set, every one of the 256 bytes a glyph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode glyph of a byte as the PC screen shows it (0x01 is a smiling face,
// 0x7F a house); 0x00 shows as a blank.
char32_t Cp437ToUnicode(uint8_t Byte);
// The byte whose glyph is Code, or -1 when code page 437 has none. Control codes
// U+0000..U+001F and U+007F map to themselves.
int UnicodeToCp437(char32_t Code);
// Code appended to Out in UTF-8 (one to four bytes).
void AppendUtf8(std::string& Out, char32_t Code);
// Text of code page 437 bytes as the PC screen shows it, in UTF-8: every byte a
// glyph, control bytes included.
std::string Cp437ToUtf8(std::string_view Text);

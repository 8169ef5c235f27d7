// SPDX-License-Identifier: MIT
#include "platform/text/Number.h"

#include <cstdint>

// Value is 0 whenever the result is false, being set again only on success. The sign comes before
// the "$": "-$10" is -16.
bool ParseInteger(std::string_view Text, int32_t& Value) {
  Value = 0;
  std::size_t I = 0;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  if (I >= Text.size()) return false;
  if (Text[I] == '$') {
    ++I;
    if (I >= Text.size()) return false;
    uint64_t V = 0;
    for (; I < Text.size(); ++I) {
      char C = Text[I];
      int D;
      if (C >= '0' && C <= '9') D = C - '0';
      else if (C >= 'a' && C <= 'f') D = C - 'a' + 10;
      else if (C >= 'A' && C <= 'F') D = C - 'A' + 10;
      else return false;
      V = V * 16 + static_cast<uint64_t>(D);
      // Checked at each digit, so V can't overflow 64 bits however long the text, and leading
      // zeros do no harm.
      if (V > 0xFFFFFFFFull) return false;
    }
    // Hexadecimal fills all 32 bits: $FFFFFFFF is -1.
    uint32_t Bits = static_cast<uint32_t>(V);
    if (Negative) Bits = 0u - Bits;
    Value = static_cast<int32_t>(Bits);
    return true;
  }
  int64_t V = 0;
  for (; I < Text.size(); ++I) {
    char C = Text[I];
    if (C < '0' || C > '9') return false;
    V = V * 10 + (C - '0');
    // Lets 2147483648 through because "-2147483648" is valid; the range check after the sign
    // refuses it when positive.
    if (V > 2147483648LL) return false;
  }
  if (Negative) V = -V;
  if (V > INT32_MAX || V < INT32_MIN) return false;
  Value = static_cast<int32_t>(V);
  return true;
}

// Only leading spaces are skipped: "  12" is 12, but "12 " is 0.
int32_t TextToNumber(std::string_view Text) {
  std::size_t I = 0;
  while (I < Text.size() && Text[I] == ' ') ++I;
  int32_t V;
  return ParseInteger(Text.substr(I), V) ? V : 0;
}

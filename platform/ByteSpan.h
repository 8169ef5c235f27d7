// Finding the first byte of a set in text, eight bytes at a time where the set allows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using ByteSet = std::array<bool, 256>;

// True when every byte of Stops is below Below or equal to Also, as SpanWithout needs.
constexpr bool SpanCovers(const ByteSet& Stops, int Below, int Also) {
  for (int Ch = 0; Ch < 256; ++Ch)
    if (Stops[static_cast<std::size_t>(Ch)] && Ch >= Below && Ch != Also) return false;
  return Below <= 128;
}

// The length of the front of Text that holds no byte of Stops. Every byte of Stops must
// be below Below (at most 128) or equal to Also: a word of eight bytes with none of those
// is passed over at once, and only a word that has one is looked at byte by byte.
inline std::size_t SpanWithout(std::string_view Text, const ByteSet& Stops, uint8_t Below, uint8_t Also) {
  constexpr uint64_t Ones = 0x0101010101010101;
  constexpr uint64_t Highs = 0x8080808080808080;
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Text.data());
  const std::size_t Size = Text.size();
  std::size_t N = 0;
  for (;;) {
    for (; N + 8 <= Size; N += 8) {
      uint64_t Word;
      std::memcpy(&Word, Bytes + N, 8);
      // Some byte below Below, or equal to Also (zero after the xor): the borrow of the
      // subtraction reaches the high bit of the first such byte.
      const uint64_t Other = Word ^ (Ones * Also);
      if ((((Word - Ones * Below) & ~Word) | ((Other - Ones) & ~Other)) & Highs) break;
    }
    const std::size_t WordEnd = std::min(N + 8, Size);
    for (; N < WordEnd; ++N)
      if (Stops[Bytes[N]]) return N;
    if (N == Size) return N;
  }
}

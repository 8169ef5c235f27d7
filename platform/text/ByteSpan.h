// SPDX-License-Identifier: MIT
// Finding the first byte of a set in text, eight bytes at a time where the set allows.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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
// be below Below (at most 128) or equal to Also: Text is read eight bytes at a time, and
// the first byte of a word that is below Below or equal to Also is looked up in Stops.
inline std::size_t SpanWithout(std::string_view Text, const ByteSet& Stops, uint8_t Below, uint8_t Also) {
  constexpr uint64_t Ones = 0x0101010101010101;
  constexpr uint64_t Highs = 0x8080808080808080;
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Text.data());
  const std::size_t Size = Text.size();
  std::size_t N = 0;
  while (N + 8 <= Size) {
    uint64_t Word;
    std::memcpy(&Word, Bytes + N, 8);
    // The high bit of a byte below Below, or equal to Also (zero after the xor), is set by
    // the borrow of the subtraction. Bytes after the first such one may show falsely, so
    // only the first is taken.
    const uint64_t Other = Word ^ (Ones * Also);
    const uint64_t Found = (((Word - Ones * Below) & ~Word) | ((Other - Ones) & ~Other)) & Highs;
    if (Found == 0) {
      N += 8;
      continue;
    }
    const int Bit = std::endian::native == std::endian::little ? std::countr_zero(Found) : std::countl_zero(Found);
    N += static_cast<std::size_t>(Bit / 8);
    if (Stops[Bytes[N]]) return N;
    ++N;
  }
  while (N < Size && !Stops[Bytes[N]]) ++N;
  return N;
}

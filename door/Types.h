// SPDX-License-Identifier: MIT
// Shared types and helpers of the door layer: short strings, 16-bit wrap,
// upper case, text to number, elapsed seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/Number.h"

// A code page 437 text of at most Max bytes; a longer value is cut on assignment.
template <std::size_t Max = 255>
class ShortString {
  static_assert(Max >= 1 && Max <= 255);

public:
  ShortString() = default;
  ShortString(std::string_view Text) : Bytes(Text.substr(0, Max)) {}
  ShortString(const char* Text) : ShortString(std::string_view(Text)) {}
  ShortString(const std::string& Text) : ShortString(std::string_view(Text)) {}
  template <std::size_t M>
  ShortString(const ShortString<M>& Other) : ShortString(Other.View()) {}

  static constexpr std::size_t MaxLength = Max;

  std::string_view View() const { return Bytes; }
  const std::string& Str() const { return Bytes; }
  operator std::string_view() const { return Bytes; }
  std::size_t Length() const { return Bytes.size(); }
  bool Empty() const { return Bytes.empty(); }
  uint8_t operator[](std::size_t I) const { return static_cast<uint8_t>(Bytes[I]); }

  // Appending past Max keeps the first Max bytes.
  ShortString& operator+=(std::string_view More) {
    Bytes.append(More.substr(0, Max - Bytes.size()));
    return *this;
  }
  ShortString& operator+=(char Ch) {
    if (Bytes.size() < Max) Bytes.push_back(Ch);
    return *this;
  }
  void DropLast() {
    if (!Bytes.empty()) Bytes.pop_back();
  }
  void DropFirst() {
    if (!Bytes.empty()) Bytes.erase(0, 1);
  }

  friend bool operator==(const ShortString& A, std::string_view B) { return A.View() == B; }

private:
  std::string Bytes;
};

using Str255 = ShortString<255>;

// Concatenation of short strings yields a 255-byte short string, cut as assignment cuts.
template <std::size_t A, std::size_t B>
Str255 operator+(const ShortString<A>& X, const ShortString<B>& Y) {
  Str255 R = X;
  R += Y.View();
  return R;
}
template <std::size_t A>
Str255 operator+(const ShortString<A>& X, std::string_view Y) {
  Str255 R = X;
  R += Y;
  return R;
}
template <std::size_t A>
Str255 operator+(std::string_view X, const ShortString<A>& Y) {
  Str255 R = X;
  R += Y.View();
  return R;
}

// A 16-bit field takes the low 16 bits of a value, as a signed number.
constexpr int16_t Low16(int64_t Value) { return static_cast<int16_t>(static_cast<uint16_t>(Value & 0xFFFF)); }

// a..z become A..Z; every other byte, 0x80..0xFF included, is unchanged.
Str255 UpperCase(std::string_view Text);

// Seconds from Mark to Now, both seconds since midnight; a day wrapped at midnight
// when Now is below the mark.
inline int32_t ElapsedSeconds(int32_t Now, int32_t Mark) { return Now >= Mark ? Now - Mark : Now + 86400 - Mark; }

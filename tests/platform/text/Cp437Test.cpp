/*
 * Checks the conversions between code page 437 bytes, Unicode code points and UTF-8. Bytes 1 to
 * 255 are swept for a round trip, and tables pin chosen glyphs and edge cases. The way back from
 * Unicode takes more than the glyphs: control codes find a byte too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/Cp437.h"

namespace {
TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> Seen;
  // Byte 0 is left out because it shows as a space, the glyph of 0x20: it would fail both the
  // uniqueness check and the way back.
  for (int B = 1; B < 256; ++B) {
    const char32_t Glyph = Cp437ToUnicode(static_cast<uint8_t>(B));
    // No byte reaches a terminal as a control code.
    EXPECT_GE(Glyph, U' ') << B;
    EXPECT_NE(Glyph, U'\x7f') << B;
    EXPECT_FALSE(Glyph >= 0x80 && Glyph < 0xA0) << B;
    EXPECT_NE(Glyph, U'\uFFFD') << B;
    EXPECT_TRUE(Seen.insert(Glyph).second) << "glyph of " << B << " is taken twice";
    EXPECT_EQ(UnicodeToCp437(Glyph), B) << B;
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t Byte;
    char32_t Glyph;
  };
  const Case Cases[] = {
      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'},
      {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {'A', U'A'},       {'~', U'~'},
      {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
      {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
      {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& C : Cases) EXPECT_EQ(Cp437ToUnicode(C.Byte), C.Glyph) << int(C.Byte);
}

TEST(Cp437, FromUnicode) {
  struct Case {
    char32_t Code;
    int Byte;
  };
  // Two code points may share a byte: U+03B2 gives 0xE1, whose own glyph is U+00DF. A code point
  // without a byte gives -1, which no byte value can equal.
  const Case Cases[] = {
      {U'\x00', 0x00},   {U'\x07', 0x07},   {U'\x1b', 0x1B},   {U'\x7f', 0x7F},  {U' ', 0x20},
      {U'\u00E9', 0x82}, {U'\u03B2', 0xE1}, {U'\u20AC', -1},   {U'\u00E3', -1},  {U'\U0001F600', -1},
      {U'\uFFFD', -1},
  };
  for (const Case& C : Cases) EXPECT_EQ(UnicodeToCp437(C.Code), C.Byte) << std::hex << uint32_t(C.Code);
}
TEST(Cp437, Utf8AtEachLengthsEdges) {
  struct Case {
    char32_t Code;
    std::string Bytes;
  };
  // The NUL is built by count, since a "\0" literal would convert to an empty string.
  const Case Cases[] = {
      {U'\x00', std::string(1, '\0')}, {U'\x7f', "\x7f"},         {U'\u0080', "\xc2\x80"},
      {U'\u07FF', "\xdf\xbf"},       {U'\u0800', "\xe0\xa0\x80"}, {U'\uFFFD', "\xef\xbf\xbd"},
      {U'\U00010000', "\xf0\x90\x80\x80"}, {U'\U0010FFFF', "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& C : Cases) {
    // The leading x shows that the bytes are appended and earlier text is kept.
    std::string Out = "x";
    AppendUtf8(Out, C.Code);
    EXPECT_EQ(Out, "x" + C.Bytes) << std::hex << uint32_t(C.Code);
  }
  // Every byte a glyph, the control bytes too.
  EXPECT_EQ(Cp437ToUtf8("\x01" "A\xb0\xdb"), "\u263A" "A" "\u2591\u2588");
}
}  // namespace

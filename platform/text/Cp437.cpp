/*
 * Translates between code page 437 bytes and Unicode through two tables built together on first
 * use: iconv supplies the codes, and the screen glyphs of the control bytes are laid over them. A
 * byte is looked up by index, while a code is found by binary search in the same pairs sorted by
 * code, after a few cases settled beforehand. Text becomes UTF-8 one byte at a time, through the
 * first table and then the encoder.
 */
#include "platform/text/Cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {
// The PC's glyphs for the bytes that character-set converters treat as control codes;
// the video hardware draws every byte.
constexpr std::pair<uint8_t, char32_t> ControlGlyphs[] = {
    {0x00, U' '},     {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x04, U'\u2666'},
    {0x05, U'\u2663'}, {0x06, U'\u2660'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x09, U'\u25CB'},
    {0x0A, U'\u25D9'}, {0x0B, U'\u2642'}, {0x0C, U'\u2640'}, {0x0D, U'\u266A'}, {0x0E, U'\u266B'},
    {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x12, U'\u2195'}, {0x13, U'\u203C'},
    {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x16, U'\u25AC'}, {0x17, U'\u21A8'}, {0x18, U'\u2191'},
    {0x19, U'\u2193'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1C, U'\u221F'}, {0x1D, U'\u2194'},
    {0x1E, U'\u25B2'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
};

// Other spellings of a few glyphs that keyboards and fonts produce.
constexpr std::pair<char32_t, uint8_t> Aliases[] = {
    {U'\u03B2', 0xE1},  // Greek beta for the German sharp s
    {U'\u2126', 0xEA},  // ohm sign for Greek capital omega
    {U'\u03BC', 0xE6},  // Greek small mu for the micro sign
};

struct Tables {
  std::array<char32_t, 256> ToUnicode{};
  std::array<std::pair<char32_t, uint8_t>, 256> FromUnicode{};  // sorted by code
};

char32_t ConvertWithIconv(iconv_t Cd, uint8_t Byte) {
  char In[1] = {static_cast<char>(Byte)};
  unsigned char Out[8] = {};
  char* InPtr = In;
  char* OutPtr = reinterpret_cast<char*>(Out);
  std::size_t InLeft = 1, OutLeft = sizeof Out;
  // Returns the descriptor to its initial state, so that a failed byte can't affect the next.
  iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft) == static_cast<std::size_t>(-1) || sizeof Out - OutLeft != 4)
    return U'\uFFFD';
  // UTF-32LE puts the low byte first, so the code is put together the same way whatever the host's
  // byte order.
  return static_cast<char32_t>(Out[0] | Out[1] << 8 | Out[2] << 16 | static_cast<uint32_t>(Out[3]) << 24);
}

Tables BuildTables() {
  Tables T;
  iconv_t Cd = iconv_open("UTF-32LE", "CP437");
  for (int B = 0; B < 256; ++B) {
    const uint8_t Byte = static_cast<uint8_t>(B);
    // Without a converter ASCII still works; the upper half becomes U+FFFD, which the reverse
    // lookup refuses.
    if (Cd != reinterpret_cast<iconv_t>(-1))
      T.ToUnicode[Byte] = ConvertWithIconv(Cd, Byte);
    else
      T.ToUnicode[Byte] = B < 0x80 ? static_cast<char32_t>(B) : U'\uFFFD';
  }
  if (Cd != reinterpret_cast<iconv_t>(-1)) iconv_close(Cd);
  // Has to follow the conversion, which would overwrite these glyphs, and precede the copy into
  // FromUnicode, so that both directions agree.
  for (const auto& [Byte, Glyph] : ControlGlyphs) T.ToUnicode[Byte] = Glyph;

  for (int B = 0; B < 256; ++B) T.FromUnicode[static_cast<std::size_t>(B)] = {T.ToUnicode[static_cast<std::size_t>(B)], static_cast<uint8_t>(B)};
  // Pairs order by code, then byte: of bytes sharing a code the lowest comes first, and a search
  // for {Code, 0} lands on it.
  std::sort(T.FromUnicode.begin(), T.FromUnicode.end());
  return T;
}

const Tables& Table() {
  static const Tables T = BuildTables();
  return T;
}
}  // namespace

char32_t Cp437ToUnicode(uint8_t Byte) { return Table().ToUnicode[Byte]; }

int UnicodeToCp437(char32_t Code) {
  // Both U+000A and U+25D9 therefore give 0x0A, the first here and the second through the table.
  if (Code < 0x20 || Code == 0x7F) return static_cast<int>(Code);
  // The blank glyph of 0x00 is the space's; a space is 0x20.
  if (Code == U' ') return 0x20;
  for (const auto& [Alias, Byte] : Aliases)
    if (Alias == Code) return Byte;
  const auto& From = Table().FromUnicode;
  auto It = std::lower_bound(From.begin(), From.end(), std::pair<char32_t, uint8_t>{Code, 0});
  // U+FFFD stands in the table for bytes that didn't convert, so finding it there is no match.
  if (It == From.end() || It->first != Code || Code == U'\uFFFD') return -1;
  return It->second;
}

// The lead byte tells the length and each later byte carries six bits: U+263A becomes E2 98 BA.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view Text) {
  std::string Out;
  // A lower bound only, as many glyphs take two or three bytes.
  Out.reserve(Text.size());
  for (const char Byte : Text) AppendUtf8(Out, Cp437ToUnicode(static_cast<uint8_t>(Byte)));
  return Out;
}

/*
 * Checks the building of an ANSI colour sequence from a PC text attribute, and the helpers that
 * split a number off the front of parameter text.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/terminal/Emulator.h"
#include "door/terminal/Output.h"

// In 0x8C the top bit gives 5 for blink, the 8 gives 1 for bright, and colour 4 becomes ANSI red,
// 31. PC and ANSI swap the red and blue bits, so PC colour 1 is 34.
TEST(ColorSequence, BuiltFromTheAttributeBits) {
  struct Case {
    int Attr;
    const char* Sequence;
  } const Cases[] = {
      {7, "\x1B[0;37;40m"},
      {14, "\x1B[0;1;33;40m"},
      {0x1E, "\x1B[0;1;33;44m"},
      {0x70, "\x1B[0;30;47m"},
      {0x8C, "\x1B[0;5;1;31;40m"},
      {0x1F, "\x1B[0;1;37;44m"},
      {0x8E, "\x1B[0;5;1;33;40m"},
      {0xFF, "\x1B[0;5;1;37;47m"},  // the longest: 14 bytes
      {0x00, "\x1B[0;30;40m"},      // the shortest: 10 bytes
      // PC order against ANSI order, every colour once as foreground and background.
      {0x01, "\x1B[0;34;40m"},
      {0x23, "\x1B[0;36;42m"},
      {0x45, "\x1B[0;35;41m"},
      {0x36, "\x1B[0;33;46m"},
      {0x52, "\x1B[0;32;45m"},
      {0x64, "\x1B[0;31;43m"},
      {0x107, "\x1B[0;37;40m"},  // only the low 8 bits count
  };
  for (const Case& C : Cases) EXPECT_EQ(BuildColorSequence(static_cast<int16_t>(C.Attr)).Str(), C.Sequence) << C.Attr;
}

TEST(ColorSequence, TakeLeadingNumberSplitsDigitsFromTheRest) {
  struct Case {
    const char* Text;
    int16_t N;
    const char* Rest;
  } const Cases[] = {
      {"12;5H", 12, ";5H"},
      {"H", 0, "H"},
      {"", 0, ""},
      {"007m", 7, "m"},
      {"65536A", 0, "A"},      // formed in 16 bits
      {"65535A", -1, "A"},
      {"40000", -25536, ""},
  };
  for (const Case& C : Cases) {
    // Starts at 99 so that text without digits must set 0. The 16-bit wrap turns 40000 into 40000
    // - 65536 = -25536.
    int16_t N = 99;
    const Str255 Rest = TakeLeadingNumber(C.Text, N);
    EXPECT_EQ(N, C.N) << C.Text;
    EXPECT_EQ(Rest.Str(), C.Rest) << C.Text;
  }
  for (int Ch = 0; Ch < 256; ++Ch) EXPECT_EQ(IsDigit(static_cast<uint8_t>(Ch)), Ch >= '0' && Ch <= '9') << Ch;
}

/*
 * Checks the conversions of door/Types.h at their limits: strings cut to a fixed length, numbers
 * reduced to 16 signed bits, ASCII upper-casing, and the strict and lenient ways of turning text
 * into a number.
 */
#include <gtest/gtest.h>

#include "door/Types.h"

TEST(ShortString, CutsOnAssignmentAndAppend) {
  ShortString<5> S = "abcdefgh";
  EXPECT_EQ(S.View(), "abcde");
  ShortString<5> T = "abc";
  // Two places are free after "abc", so only "de" of "defg" is kept.
  T += "defg";
  EXPECT_EQ(T.View(), "abcde");
  T += 'x';
  EXPECT_EQ(T.View(), "abcde");
  ShortString<3> U = S;  // narrowing between lengths cuts too
  EXPECT_EQ(U.View(), "abc");
}

TEST(Low16, KeepsLowBitsSigned) {
  EXPECT_EQ(Low16(65536 + 5), 5);
  // 40000 is above 32767, so bit 15 is set and the result is -25536.
  EXPECT_EQ(Low16(40000), 40000 - 65536);
  EXPECT_EQ(Low16(-1), -1);
  EXPECT_EQ(Low16(0x12345678), 0x5678);
}

TEST(UpperCase, OnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("gap x\x81\xE9z").View(), "GAP X\x81\xE9Z");
}

struct NumberCase {
  const char* Text;
  bool Valid;
  int32_t Value;
};

TEST(ParseInteger, Table) {
  const NumberCase Cases[] = {
      {"0", true, 0},           {"19200", true, 19200},        {"+7", true, 7},
      {"-12", true, -12},       {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"$FF", true, 255},            {"$ff", true, 255},
      {"$FFFFFFFF", true, -1},  {"$100000000", false, 0},      {"-$10", true, -16},
      {"$", false, 0},          {"", false, 0},                {"-", false, 0},
      {"12a", false, 0},        {"1,2", false, 0},             {" 1", false, 0},
  };
  for (const auto& C : Cases) {
    // No case expects 99, so a parse that reports success without storing a value is caught.
    int32_t V = 99;
    EXPECT_EQ(ParseInteger(C.Text, V), C.Valid) << C.Text;
    if (C.Valid) {
      EXPECT_EQ(V, C.Value) << C.Text;
    }
  }
}

TEST(TextToNumber, BlanksFirstOtherwiseZero) {
  // Leading blanks are allowed here, though ParseInteger refuses them. Bad text gives 0, which a
  // caller cannot tell from a real zero.
  EXPECT_EQ(TextToNumber("  15"), 15);
  EXPECT_EQ(TextToNumber("/L"), 0);
  EXPECT_EQ(TextToNumber("5 "), 0);
  EXPECT_EQ(TextToNumber("-1"), -1);
  EXPECT_EQ(TextToNumber("$A"), 10);
}

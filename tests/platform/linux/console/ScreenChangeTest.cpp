// SPDX-License-Identifier: MIT
// What changed on the sysop's screen since a viewer last saw it, as the door's terminal
// and the monitors are both told it.
#include <gtest/gtest.h>

#include <array>

#include "platform/linux/console/ScreenChange.h"

namespace {
TEST(ScreenChange, RowsCursorAndBellsSinceTheLastLook) {
  std::array<uint8_t, ScreenBytes> Cells{};
  ScreenPicture P;
  P.Cells = Cells.data();
  P.Column = 5;
  P.Row = 7;
  P.Shape = 0x0607;
  ScreenShadow Shadow;
  // A viewer that has seen nothing is sent every row and the cursor.
  ScreenChange C = TakeScreenChange(Shadow, P);
  EXPECT_EQ(C.Rows, (1u << ScreenRows) - 1);
  EXPECT_TRUE(C.CursorMoved);
  EXPECT_FALSE(ScreenChanged(Shadow, P));
  EXPECT_EQ(TakeScreenChange(Shadow, P).Rows, 0u);

  // One cell of row 3 and the last cell of the screen: those rows only.
  Cells[2 * 160 + 10] = 'x';
  Cells[ScreenBytes - 1] = 0x1F;
  EXPECT_TRUE(ScreenChanged(Shadow, P));
  C = TakeScreenChange(Shadow, P);
  EXPECT_EQ(C.Rows, (1u << 2) | (1u << 24));
  EXPECT_FALSE(C.CursorMoved);
  EXPECT_EQ(C.Bells, 0u);

  // A cursor off the screen is at its edge, and moves no further while it stays off.
  P.Column = 81;
  P.Row = 0;
  C = TakeScreenChange(Shadow, P);
  EXPECT_TRUE(C.CursorMoved);
  EXPECT_EQ(C.Column, 80);
  EXPECT_EQ(C.Row, 1);
  P.Column = 200;
  EXPECT_FALSE(ScreenChanged(Shadow, P));
  EXPECT_FALSE(TakeScreenChange(Shadow, P).CursorMoved);

  // The shape alone, and the bells rung since.
  P.Shape = 0x2000;
  P.Bells = 3;
  EXPECT_TRUE(ScreenChanged(Shadow, P));
  C = TakeScreenChange(Shadow, P);
  EXPECT_TRUE(C.CursorMoved);
  EXPECT_EQ(C.Bells, 3u);
  EXPECT_EQ(C.Rows, 0u);
  P.Bells = 4;
  EXPECT_EQ(TakeScreenChange(Shadow, P).Bells, 1u);

  // A shadow made invalid (a repaint) sends every row again.
  Shadow.Valid = false;
  EXPECT_TRUE(ScreenChanged(Shadow, P));
  EXPECT_EQ(TakeScreenChange(Shadow, P).Rows, (1u << ScreenRows) - 1);
}
}  // namespace

/*
 * Checks the text-screen routines against emulated video memory: offset arithmetic, rectangle
 * copies, a repaint through the output path, and the port traffic around guarded copies. A screen
 * is 80 by 25 cells of a character byte followed by an attribute byte, so a row takes 160 bytes.
 * The copy tests fill memory with a known pattern, save or restore a rectangle and compare bytes.
 * VideoSegment selects the memory those copies use and SnowCheck turns their guard on, so both
 * must be set before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/machine/Screen.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/SysopKeys.h"
#include "platform/pc/Video.h"
#include "support/DoorScreen.h"
#include "support/MemoryLine.h"

namespace {
// Every cell different: character and attribute both derived from the position.
void FillPattern(uint16_t Segment, uint8_t Salt) {
  uint8_t* Mem = VideoMemory(Segment);
  // Modulo 256, moving down one row changes a byte by 96 (160 * 7 = 1120), so a copy that is off
  // by a row does not match.
  for (int I = 0; I < ScreenBytes; ++I) Mem[I] = static_cast<uint8_t>(I * 7 + Salt);
}
}  // namespace

TEST(ScreenServices, CellOffsets) {
  EXPECT_EQ(CellOffset(1, 1), 0);
  // Columns and rows count from 1: 24 * 160 + 79 * 2 = 3998, the last cell.
  EXPECT_EQ(CellOffset(80, 25), 3998);
  EXPECT_EQ(CellOffset(1, 7), 960);
  EXPECT_EQ(CellOffset(2, 1), 2);
  EXPECT_EQ(VideoSegment, ColorTextSegment);
  EXPECT_EQ(SnowCheck, 0);
}

TEST(ScreenServices, SaveRectCopiesRowsWithoutGaps) {
  struct Case {
    int X1, Y1, X2, Y2;
    std::size_t Bytes;
  } const Cases[] = {{1, 1, 80, 25, 4000}, {1, 12, 79, 12, 158}, {1, 7, 80, 10, 640}, {5, 3, 7, 4, 12}, {80, 25, 80, 25, 2}};
  FillPattern(ColorTextSegment, 1);
  const uint8_t* Mem = VideoMemory(ColorTextSegment);
  for (const Case& C : Cases) {
    // Larger than the 4000 bytes of a full screen, so even that case has a marker byte behind it.
    std::vector<uint8_t> Dest(4100, 0xEE);
    VideoSaveRect(static_cast<int16_t>(C.X1), static_cast<int16_t>(C.Y1), static_cast<int16_t>(C.X2),
                  static_cast<int16_t>(C.Y2), Dest.data());
    std::vector<uint8_t> Want;
    // The end of each row's range is exclusive: columns 5 to 7 take bytes 8 up to 14, 6 per row
    // and 12 for two rows.
    for (int Y = C.Y1; Y <= C.Y2; ++Y)
      Want.insert(Want.end(), Mem + (Y - 1) * 160 + (C.X1 - 1) * 2, Mem + (Y - 1) * 160 + C.X2 * 2);
    ASSERT_EQ(Want.size(), C.Bytes);
    EXPECT_TRUE(std::equal(Want.begin(), Want.end(), Dest.begin())) << C.X1 << "," << C.Y1;
    EXPECT_EQ(Dest[C.Bytes], 0xEE) << "wrote past the rectangle";
  }
}

TEST(ScreenServices, RestoreRectPutsTheScreenBack) {
  FillPattern(ColorTextSegment, 3);
  std::vector<uint8_t> Saved(ScreenBytes);
  VideoSaveRect(1, 1, 80, 25, Saved.data());
  // The new salt changes every byte by 96, so only a real restore can match the saved copy.
  FillPattern(ColorTextSegment, 99);
  VideoRestoreRect(1, 1, 80, 25, Saved.data());
  EXPECT_EQ(std::memcmp(VideoMemory(ColorTextSegment), Saved.data(), ScreenBytes), 0);

  // A part rectangle touches only its own cells.
  std::vector<uint8_t> Before(VideoMemory(ColorTextSegment), VideoMemory(ColorTextSegment) + ScreenBytes);
  const uint8_t Cells[8] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
  VideoRestoreRect(10, 5, 11, 6, Cells);
  const uint8_t* Mem = VideoMemory(ColorTextSegment);
  for (int I = 0; I < ScreenBytes; ++I) {
    // Byte 658 gives row 658 / 160 + 1 = 5 and column 18 / 2 + 1 = 10, the first cell restored.
    const int Row = I / 160 + 1, Col = I % 160 / 2 + 1;
    const bool Inside = (Row == 5 || Row == 6) && (Col == 10 || Col == 11);
    if (!Inside) {
      ASSERT_EQ(Mem[I], Before[I]) << I;
    }
  }
  EXPECT_EQ(ScreenRow(5, 10, 2), "ab");
  EXPECT_EQ(ScreenRow(6, 10, 2), "cd");
  // ScreenAttr takes the column first, unlike ScreenRow; this is the cell of 'd'.
  EXPECT_EQ(ScreenAttr(11, 6), 4);
}

TEST(ScreenServices, MonochromeSegment) {
  FillPattern(ColorTextSegment, 5);
  // Different salts make the segments differ, so a save from the wrong one fails.
  FillPattern(MonoTextSegment, 6);
  VideoSegment = MonoTextSegment;
  std::vector<uint8_t> Saved(ScreenBytes);
  VideoSaveRect(1, 1, 80, 25, Saved.data());
  EXPECT_EQ(std::memcmp(VideoMemory(MonoTextSegment), Saved.data(), ScreenBytes), 0);
  std::vector<uint8_t> Colour(VideoMemory(ColorTextSegment), VideoMemory(ColorTextSegment) + ScreenBytes);
  std::vector<uint8_t> Blank(ScreenBytes, 0);
  VideoRestoreRect(1, 1, 80, 25, Blank.data());
  EXPECT_EQ(std::memcmp(VideoMemory(MonoTextSegment), Blank.data(), ScreenBytes), 0);
  EXPECT_EQ(std::memcmp(VideoMemory(ColorTextSegment), Colour.data(), ScreenBytes), 0);
}

// The saved screen is sent again through the output path: rows 1-22 whole, row 23 up
// to column 78, colours as saved.
TEST(ScreenServices, RepaintScreenRebuildsTheWindow) {
  for (const uint8_t Ansi : {1, 0}) {
    SCOPED_TRACE(int(Ansi));
    DoorInfo.AnsiEnabled = Ansi;
    DoorInfo.BaudRate = 0;
    ResetDoorScreen();
    std::vector<uint8_t> Copy(ScreenBytes);
    for (int I = 0; I < ScreenBytes; I += 2) {
      Copy[I] = static_cast<uint8_t>('A' + I / 2 % 26);
      Copy[I + 1] = static_cast<uint8_t>(I / 160 % 2 == 0 ? 0x1E : 0x4F);
    }
    // Filled before the window is cleared, to show that neither the clear nor the repaint reaches
    // row 24.
    FillRows(24, 25, '#', 0x70);
    ConsoleClearWindow();
    TextAttr = 0x07;
    RepaintScreen(Copy.data());
    const uint8_t* Mem = VideoMemory(ColorTextSegment);
    for (int Row = 1; Row <= 23; ++Row)
      for (int Col = 1; Col <= (Row == 23 ? 78 : 80); ++Col) {
        const int At = (Row - 1) * 160 + (Col - 1) * 2;
        ASSERT_EQ(Mem[At], Copy[At]) << Col << "," << Row;
        // Without ANSI no colours are sent, so the cells keep the TextAttr set above.
        ASSERT_EQ(Mem[At + 1], Ansi ? Copy[At + 1] : 0x07) << Col << "," << Row;
      }
    EXPECT_EQ(ScreenRow(23, 79, 2), "  ");
    EXPECT_EQ(ScreenRow(24), std::string(80, '#'));
    EXPECT_EQ(ConsoleWhereX(), 79);
    EXPECT_EQ(ConsoleWhereY(), 23);
  }
}

// The guard waits for vertical retrace (an unclaimed port reads 0xFF, retrace bit set)
// and blanks the display for the copy, then gives the BIOS's mode value back.
TEST(ScreenServices, SnowGuardAroundTheCopiesOnlyWhenAsked) {
  std::vector<uint8_t> Buffer(ScreenBytes);
  SetBiosVideoMode(3);
  PortLogStart();
  VideoSaveRect(1, 1, 80, 25, Buffer.data());
  VideoRestoreRect(1, 1, 80, 25, Buffer.data());
  EXPECT_FALSE(PortLogTouched(0x3DA));
  EXPECT_FALSE(PortLogTouched(0x3D8));

  SnowCheck = 1;
  PortLogClear();
  VideoSaveRect(1, 1, 80, 25, Buffer.data());
  VideoRestoreRect(1, 1, 80, 25, Buffer.data());
  EXPECT_TRUE(PortLogTouched(0x3DA));
  // Two copies, each blanking and then restoring the display, leave two pairs of writes.
  EXPECT_EQ(PortLogWrites(0x3D8), (std::vector<uint8_t>{0x25, 0x29, 0x25, 0x29}));
  PortLogStop();
}

// SPDX-License-Identifier: MIT
// PC text video memory: the colour screen at segment 0xB800 and the monochrome one
// at 0xB000, 80 by 25 cells of two bytes (character, attribute), rows 160 bytes apart.
#pragma once

#include <cstdint>

inline constexpr uint16_t ColorTextSegment = 0xB800;
inline constexpr uint16_t MonoTextSegment = 0xB000;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;  // 4000

// The 4000 bytes of text memory at Segment (0xB800 or 0xB000; anything else is 0xB800),
// to write: every row counts as written (see VideoRowsStamp). Take it again for a later
// write rather than keeping it.
uint8_t* VideoMemory(uint16_t Segment);
// The same to read; nothing counts as written.
const uint8_t* VideoMemoryView(uint16_t Segment);

// The BIOS video mode in force at program start: 3 colour text, 7 monochrome text.
uint8_t BiosVideoMode();
void SetBiosVideoMode(uint8_t Mode);
// The text memory the display shows: 0xB000 in mode 7, else 0xB800.
uint16_t DisplaySegment();
// The display's text memory to write, every row counted as written.
uint8_t* DisplayMemory();
// The display's text memory from the start of screen row First, to write rows First to
// Last (1-based) alone: only those count as written.
uint8_t* DisplayRows(int First, int Last);

// How often the rows were handed out to be written: all of them at once, and each row.
// Kept by Video.cpp; read through VideoRowsStamp.
struct VideoWriteCounts {
  uint64_t AllRows = 0;
  uint64_t Row[ScreenRows] = {};
};
extern VideoWriteCounts VideoWrites;

// The text memory the display shows, kept by Video.cpp as the mode changes; written
// through DisplayRow, inline so that the console's store of a byte is a few loads.
extern uint8_t* VideoDisplayText;
// DisplayRows(Row, Row).
inline uint8_t* DisplayRow(int Row) {
  ++VideoWrites.Row[Row - 1];
  return VideoDisplayText + (Row - 1) * ScreenColumns * 2;
}

// A number that changes whenever screen rows First to Last (1-based) of either text
// memory may have been written since it was taken: whoever keeps a copy of rows knows
// without comparing them that they still hold it when the number is the same. Inline,
// so that a check of fixed rows at every key is a few loads.
inline uint64_t VideoRowsStamp(int First, int Last) {
  // Every write adds to the sum.
  uint64_t Sum = VideoWrites.AllRows;
  for (int Row = First; Row <= Last; ++Row) Sum += VideoWrites.Row[Row - 1];
  return Sum;
}

// Video BIOS cursor shape (interrupt 0x10, functions 1 and 3): start scan line in
// the high byte, end scan line in the low byte; bit 0x2000 hides the cursor.
uint16_t BiosGetCursorShape();
void BiosSetCursorShape(uint16_t Shape);

// Hardware cursor position on the screen, 1-based column and row.
void SetHardwareCursor(int Column, int Row);
void GetHardwareCursor(int& Column, int& Row);
// Text memory, mode and cursor as at power-on; every row counts as written.
void VideoReset();

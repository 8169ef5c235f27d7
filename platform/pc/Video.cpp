#include "platform/pc/Video.h"

#include <array>

// Apart from Video, so that a reset counts as a write.
VideoWriteCounts VideoWrites = {};

namespace {
constexpr uint8_t BlankCell[2] = {0x20, 0x07};

constexpr std::array<uint8_t, ScreenBytes> BlankScreen() {
  std::array<uint8_t, ScreenBytes> Screen{};
  for (int I = 0; I < ScreenBytes; I += 2) {
    Screen[static_cast<std::size_t>(I)] = BlankCell[0];
    Screen[static_cast<std::size_t>(I) + 1] = BlankCell[1];
  }
  return Screen;
}

// The cursor shape the video BIOS sets for the colour text modes: scan lines 6 to 7.
constexpr uint16_t ColorCursorShape = 0x0607;

struct {
  // Power-on text memory shows a blank screen in light grey on black.
  std::array<uint8_t, ScreenBytes> ColorText = BlankScreen();
  std::array<uint8_t, ScreenBytes> MonoText = BlankScreen();
  uint8_t Mode = 3;
  uint16_t CursorShape = ColorCursorShape;
  int CursorColumn = 1;
  int CursorRow = 1;
} Video = {};

void AllRowsWritten() { ++VideoWrites.AllRows; }

uint8_t* TextMemory(uint16_t Segment) {
  return Segment == MonoTextSegment ? Video.MonoText.data() : Video.ColorText.data();
}
}  // namespace

uint8_t* VideoDisplayText = Video.ColorText.data();  // mode 3 at power-on

uint8_t* VideoMemory(uint16_t Segment) {
  AllRowsWritten();
  return TextMemory(Segment);
}

const uint8_t* VideoMemoryView(uint16_t Segment) { return TextMemory(Segment); }

uint8_t BiosVideoMode() { return Video.Mode; }
uint16_t DisplaySegment() { return Video.Mode == 7 ? MonoTextSegment : ColorTextSegment; }

void SetBiosVideoMode(uint8_t Mode) {
  Video.Mode = Mode;
  VideoDisplayText = TextMemory(DisplaySegment());
}

uint8_t* DisplayMemory() { return VideoMemory(DisplaySegment()); }

uint8_t* DisplayRows(int First, int Last) {
  for (int Row = First + 1; Row <= Last; ++Row) ++VideoWrites.Row[Row - 1];
  return DisplayRow(First);
}

uint16_t BiosGetCursorShape() { return Video.CursorShape; }
void BiosSetCursorShape(uint16_t Shape) { Video.CursorShape = Shape; }

void SetHardwareCursor(int Column, int Row) {
  Video.CursorColumn = Column;
  Video.CursorRow = Row;
}

void GetHardwareCursor(int& Column, int& Row) {
  Column = Video.CursorColumn;
  Row = Video.CursorRow;
}

void VideoReset() {
  Video = {};
  VideoDisplayText = TextMemory(DisplaySegment());
  AllRowsWritten();
}

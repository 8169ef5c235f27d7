#include "door/machine/Screen.h"

#include <cstring>

#include "platform/pc/IoPorts.h"
#include "platform/pc/Video.h"

uint16_t VideoSegment = ColorTextSegment;
uint8_t SnowCheck = 0;
int16_t SavedCursorShape = -1;

namespace {
constexpr int RowStrideBytes = 160;
constexpr uint16_t HiddenCursorShape = 0x2000;  // start line with bit 0x20: no cursor

constexpr uint16_t CgaModeControlPort = 0x3D8;
constexpr uint16_t CgaStatusPort = 0x3DA;
constexpr uint8_t CgaStatusVerticalRetrace = 0x08;
// 80-column text, colour burst off, blink on, video output off.
constexpr uint8_t CgaModeTextVideoOff = 0x25;

// The byte at 0040:0065: what the video BIOS last wrote to the mode control register,
// its table value for the video mode it set (modes 0-7).
uint8_t BiosCgaModeValue() {
  static constexpr uint8_t ModeControlByMode[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
  const uint8_t Mode = BiosVideoMode();
  return Mode < 8 ? ModeControlByMode[Mode] : ModeControlByMode[3];
}

void ReadCursorShapeOnce() {
  if (SavedCursorShape == -1) SavedCursorShape = static_cast<int16_t>(BiosGetCursorShape());
}
}  // namespace

uint16_t CellOffset(int16_t X, int16_t Y) {
  return static_cast<uint16_t>((Y - 1) * RowStrideBytes + (X - 1) * 2);
}

void VideoSaveRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, uint8_t* Dest) {
  const uint8_t* Memory = VideoMemoryView(VideoSegment);
  const int RowBytes = (X2 - X1 + 1) * 2;
  int Position = CellOffset(X1, Y1);
  SnowGuardBegin();
  for (int Row = Y1; Row <= Y2; ++Row) {
    std::memcpy(Dest, Memory + Position, RowBytes);
    Dest += RowBytes;
    Position += RowStrideBytes;
  }
  SnowGuardEnd();
}

void VideoRestoreRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, const uint8_t* Source) {
  uint8_t* Memory = VideoMemory(VideoSegment);
  const int RowBytes = (X2 - X1 + 1) * 2;
  int Position = CellOffset(X1, Y1);
  SnowGuardBegin();
  for (int Row = Y1; Row <= Y2; ++Row) {
    std::memcpy(Memory + Position, Source, RowBytes);
    Source += RowBytes;
    Position += RowStrideBytes;
  }
  SnowGuardEnd();
}

// The snow guard: a CGA shows interference when video memory is touched while the
// beam draws, so the copy waits for vertical retrace and blanks the display meanwhile.
void SnowGuardBegin() {
  if (SnowCheck == 0) return;
  while ((PortIn(CgaStatusPort) & CgaStatusVerticalRetrace) == 0) {
  }
  PortOut(CgaModeControlPort, CgaModeTextVideoOff);
}

void SnowGuardEnd() {
  if (SnowCheck == 0) return;
  PortOut(CgaModeControlPort, BiosCgaModeValue());
}

void CursorHide() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(HiddenCursorShape);
}

void CursorRestore() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(static_cast<uint16_t>(SavedCursorShape));
}

void ScreenReset() {
  VideoSegment = ColorTextSegment;
  SnowCheck = 0;
  SavedCursorShape = -1;
}

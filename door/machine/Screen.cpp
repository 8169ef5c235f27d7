#include "door/machine/Screen.h"

#include <cstring>

#include "platform/Video.h"

uint16_t VideoSegment = ColorTextSegment;
uint8_t SnowCheck = 0;
int16_t SavedCursorShape = -1;

namespace {
constexpr int RowStrideBytes = 160;
constexpr uint16_t HiddenCursorShape = 0x2000;  // start line with bit 0x20: no cursor

void ReadCursorShapeOnce() {
  if (SavedCursorShape == -1) SavedCursorShape = static_cast<int16_t>(BiosGetCursorShape());
}
}  // namespace

uint16_t CellOffset(int16_t X, int16_t Y) {
  return static_cast<uint16_t>((Y - 1) * RowStrideBytes + (X - 1) * 2);
}

void VideoSaveRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, uint8_t* Dest) {
  const uint8_t* Memory = VideoMemory(VideoSegment);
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

// The snow guard blanks a CGA display through its status (0x3DA) and mode control
// (0x3D8) registers. Start-up leaves SnowCheck at 0 and this machine has no CGA port
// model, so with the guard off both ends do nothing.
void SnowGuardBegin() {}

void SnowGuardEnd() {}

void CursorHide() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(HiddenCursorShape);
}

void CursorRestore() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(static_cast<uint16_t>(SavedCursorShape));
}

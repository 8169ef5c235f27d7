// SPDX-License-Identifier: MIT
#include "platform/linux/console/ScreenChange.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/Console.h"

namespace {
// Works out what a viewer still has to be sent by comparing the current screen with that viewer's
// own shadow. Taking a change also updates the shadow, so each difference is reported once per
// shadow; the peek leaves it pending.
constexpr std::size_t RowBytes = ScreenColumns * 2;

bool RowSame(const ScreenShadow& Shadow, const uint8_t* Cells, int Row) {
  const std::size_t Start = static_cast<std::size_t>(Row) * RowBytes;
  // Without the Valid test, a zero-filled screen would match a fresh shadow and never be sent.
  return Shadow.Valid && std::memcmp(Cells + Start, Shadow.Cells.data() + Start, RowBytes) == 0;
}
}  // namespace

ScreenPicture DoorScreenPicture() {
  ScreenPicture Picture;
  Picture.Cells = VideoMemoryView(DisplaySegment());
  GetHardwareCursor(Picture.Column, Picture.Row);
  Picture.Shape = BiosGetCursorShape();
  Picture.Bells = ConsoleBellCount();
  return Picture;
}

ScreenChange TakeScreenChange(ScreenShadow& Shadow, const ScreenPicture& Picture) {
  ScreenChange C;
  for (int Row = 0; Row < ScreenRows; ++Row) {
    if (RowSame(Shadow, Picture.Cells, Row)) continue;
    C.Rows |= 1u << Row;
    const std::size_t Start = static_cast<std::size_t>(Row) * RowBytes;
    std::memcpy(Shadow.Cells.data() + Start, Picture.Cells + Start, RowBytes);
  }
  Shadow.Valid = true;
  C.Column = std::clamp(Picture.Column, 1, ScreenColumns);
  C.Row = std::clamp(Picture.Row, 1, ScreenRows);
  // Clamped values are compared, before the shadow is overwritten: moving from column 80 to 81 is
  // no move.
  C.CursorMoved = C.Column != Shadow.Column || C.Row != Shadow.Row || Picture.Shape != Shadow.Shape;
  Shadow.Column = C.Column;
  Shadow.Row = C.Row;
  Shadow.Shape = Picture.Shape;
  // Unsigned subtraction survives counter wrap: 0xFFFFFFFF to 1 gives 2.
  C.Bells = Picture.Bells - Shadow.Bells;
  Shadow.Bells = Picture.Bells;
  return C;
}

bool ScreenChanged(const ScreenShadow& Shadow, const ScreenPicture& Picture) {
  if (!Shadow.Valid || Picture.Bells != Shadow.Bells || Picture.Shape != Shadow.Shape) return true;
  // Must clamp as TakeScreenChange does, or an off-screen cursor would look changed forever.
  if (std::clamp(Picture.Column, 1, ScreenColumns) != Shadow.Column ||
      std::clamp(Picture.Row, 1, ScreenRows) != Shadow.Row)
    return true;
  return std::memcmp(Picture.Cells, Shadow.Cells.data(), ScreenBytes) != 0;
}

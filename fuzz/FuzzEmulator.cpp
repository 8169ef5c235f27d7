// SPDX-License-Identifier: MIT
// The local ANSI emulator fed the input in pieces of the sizes the input chooses, in
// a window and colour it chooses: after every piece the cursor is inside the window
// and the screen, the saved position on the screen, and a pending sequence is an
// escape sequence begun and never longer than its string holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Scratch.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/pc/Video.h"

namespace {
void CheckState() {
  int X1, Y1, X2, Y2;
  ConsoleGetWindow(X1, Y1, X2, Y2);
  const int X = ConsoleWhereX(), Y = ConsoleWhereY();
  Require(X >= 1 && X <= X2 - X1 + 1 && Y >= 1 && Y <= Y2 - Y1 + 1, "cursor inside the window");
  int Column = 0, Row = 0;
  GetHardwareCursor(Column, Row);
  Require(Column >= 1 && Column <= ScreenColumns && Row >= 1 && Row <= ScreenRows, "hardware cursor on the screen");
  Require(SavedColumn >= 1 && SavedColumn <= ScreenColumns && SavedRow >= 1 && SavedRow <= ScreenRows,
          "saved position on the screen");
  const std::string_view Pending = PendingEscape.View();
  Require(Pending.empty() || Pending[0] == '\x1b', "a pending sequence starts with ESC");
  Require(Pending.size() < 2 || Pending[1] == '[', "a pending sequence is a control sequence");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  // Each input starts from the state of a fresh door.
  PendingEscape = Str255();
  SavedColumn = 1;
  SavedRow = 1;
  ConsoleSetWindow(1, 1, 80, 25);
  const int X1 = In.ConsumeIntegralInRange(1, 80), Y1 = In.ConsumeIntegralInRange(1, 25);
  ConsoleSetWindow(X1, Y1, In.ConsumeIntegralInRange(X1, 80), In.ConsumeIntegralInRange(Y1, 25));
  TextAttr = In.ConsumeIntegral<uint8_t>();
  while (In.remaining_bytes() > 0) {
    const std::size_t Piece = In.ConsumeIntegralInRange<std::size_t>(1, 255);
    if (In.ConsumeBool())
      LocalWriteChar(In.ConsumeIntegral<uint8_t>());
    else
      LocalWrite(Str255(In.ConsumeBytesAsString(Piece)));
    CheckState();
  }
  return 0;
}

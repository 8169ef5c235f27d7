#include "platform/dos/Console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"
#include "platform/pc/Video.h"
#include "platform/text/ByteSpan.h"

uint8_t TextAttr = 7;
ConsoleRecord ConsoleNow = {};

namespace {
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Bs = 0x08;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Blank = 0x20;

ConsoleRecord& Con = ConsoleNow;

// A cell to write; its row counts as written.
uint8_t* Cell(int Column, int Row) { return DisplayRow(Row) + (Column - 1) * 2; }

void SyncCursor() { SetHardwareCursor(Con.Column, Con.Row); }

void FillCells(uint8_t* At, int Cells) {
  const uint8_t Attr = TextAttr;
  for (int I = 0; I < Cells; ++I) {
    At[2 * I] = Blank;
    At[2 * I + 1] = Attr;
  }
}

void FillRow(int Row, int FromColumn, int ToColumn) {
  if (FromColumn <= ToColumn) FillCells(Cell(FromColumn, Row), ToColumn - FromColumn + 1);
}

void ScrollWindowUp() {
  const int Width = Con.Right - Con.Left + 1;
  uint8_t* const Top = DisplayRows(Con.Top, Con.Bottom) + (Con.Left - 1) * 2;
  constexpr int RowBytes = ScreenColumns * 2;
  if (Width == ScreenColumns) {
    // Full-width rows are contiguous in video memory: the window moves in one piece.
    std::memmove(Top, Top + RowBytes, static_cast<std::size_t>((Con.Bottom - Con.Top) * RowBytes));
  } else {
    for (int Y = 0; Y < Con.Bottom - Con.Top; ++Y)
      std::memmove(Top + Y * RowBytes, Top + (Y + 1) * RowBytes, static_cast<std::size_t>(Width * 2));
  }
  FillCells(Top + (Con.Bottom - Con.Top) * RowBytes, Width);
}

void LineFeed() {
  if (Con.Row < Con.Bottom)
    ++Con.Row;
  else
    ScrollWindowUp();
}

// The bytes the console acts on instead of storing them as glyphs.
constexpr ByteSet IsControl = [] {
  ByteSet Table{};
  for (uint8_t Ch : {Bel, Bs, Lf, Cr}) Table[Ch] = true;
  return Table;
}();
constexpr uint8_t ControlsBelow = Cr + 1;
static_assert(SpanCovers(IsControl, ControlsBelow, Cr));

// Stores the glyphs at the front of Text that fit the cursor's row, with TextAttr, and
// moves the cursor past them (wrapping as one glyph at a time would); returns how many.
std::size_t PutGlyphs(std::string_view Text) {
  const int Room = Con.Right - Con.Column + 1;
  if (Room <= 0) return 0;
  const std::size_t Limit = std::min(static_cast<std::size_t>(Room), Text.size());
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Text.data());
  const std::size_t N = SpanWithout(Text.substr(0, Limit), IsControl, ControlsBelow, Cr);
  if (N == 0) return 0;
  uint8_t* const At = Cell(Con.Column, Con.Row);
  const uint8_t Attr = TextAttr;
  for (std::size_t I = 0; I < N; ++I) {
    At[2 * I] = Bytes[I];
    At[2 * I + 1] = Attr;
  }
  Con.Column += static_cast<int>(N);
  if (Con.Column > Con.Right) {
    Con.Column = Con.Left;
    LineFeed();
  }
  return N;
}

void PutByte(uint8_t Ch) {
  switch (Ch) {
    case Bel:
      ++Con.Bells;
      break;
    case Bs:
      if (Con.Column > Con.Left) --Con.Column;
      break;
    case Lf:
      LineFeed();
      break;
    case Cr:
      Con.Column = Con.Left;
      break;
    default: {
      uint8_t* C = Cell(Con.Column, Con.Row);
      C[0] = Ch;
      C[1] = TextAttr;
      if (++Con.Column > Con.Right) {
        Con.Column = Con.Left;
        LineFeed();
      }
    }
  }
}

// Ctrl-Break is taken at the next key or output operation, as the PC's run-time did.
// Out of line, so that the look at every key and output costs no stack frame.
[[noreturn, gnu::cold, gnu::noinline]] void TakeBreak() {
  PutByte('^');
  PutByte('C');
  PutByte(Cr);
  PutByte(Lf);
  SyncCursor();
  Halt(255, EndReason::Break);
}

void CheckBreak() {
  if (BreakRequested()) TakeBreak();
}

bool KeyWaiting() {
  PlatformService();
  return KeyboardHasKey();
}

// Erases the character before the cursor during line input; a line that wrapped is
// followed back to the end of the row above.
void EraseBack() {
  if (Con.Column > Con.Left) {
    PutByte(Bs);
    PutByte(Blank);
    PutByte(Bs);
  } else if (Con.Row > Con.Top) {
    Con.Row -= 1;
    Con.Column = Con.Right;
    uint8_t* C = Cell(Con.Column, Con.Row);
    C[0] = Blank;
    C[1] = TextAttr;
  }
}
}  // namespace

void ConsoleSetWindow(int X1, int Y1, int X2, int Y2) {
  if (X1 < 1 || Y1 < 1 || X2 > ScreenColumns || Y2 > ScreenRows || X1 > X2 || Y1 > Y2) return;
  Con.Left = X1;
  Con.Top = Y1;
  Con.Right = X2;
  Con.Bottom = Y2;
  Con.Column = X1;
  Con.Row = Y1;
  SyncCursor();
}

void ConsoleGetWindow(int& X1, int& Y1, int& X2, int& Y2) {
  X1 = Con.Left;
  Y1 = Con.Top;
  X2 = Con.Right;
  Y2 = Con.Bottom;
}

void ConsoleClearWindow() {
  CheckBreak();
  for (int Y = Con.Top; Y <= Con.Bottom; ++Y) FillRow(Y, Con.Left, Con.Right);
  Con.Column = Con.Left;
  Con.Row = Con.Top;
  SyncCursor();
}

void ConsoleClearToEol() {
  CheckBreak();
  FillRow(Con.Row, Con.Column, Con.Right);
}

void ConsoleGotoXY(int Column, int Row) {
  const int X = Column & 0xFF, Y = Row & 0xFF;
  if (X < 1 || Y < 1 || X > Con.Right - Con.Left + 1 || Y > Con.Bottom - Con.Top + 1) return;
  Con.Column = Con.Left + X - 1;
  Con.Row = Con.Top + Y - 1;
  SyncCursor();
}

int ConsoleWhereX() { return Con.Column - Con.Left + 1; }
int ConsoleWhereY() { return Con.Row - Con.Top + 1; }

void ConsoleWriteByte(uint8_t Ch) {
  CheckBreak();
  PutByte(Ch);
  SyncCursor();
}

namespace {
// Out of line, so that a byte alone needs none of its stack frame.
[[gnu::noinline]] void WriteText(std::string_view Text) {
  CheckBreak();
  while (!Text.empty()) {
    if (const std::size_t Stored = PutGlyphs(Text); Stored > 0) {
      Text.remove_prefix(Stored);
    } else {
      PutByte(static_cast<uint8_t>(Text.front()));
      Text.remove_prefix(1);
    }
  }
  SyncCursor();
}
}  // namespace

void ConsoleWrite(std::string_view Text) {
  // A byte alone (the echo of a key) is what the byte's own path stores.
  if (Text.size() == 1) return ConsoleWriteByte(static_cast<uint8_t>(Text.front()));
  WriteText(Text);
}

void ConsoleWriteInt(int32_t Value, int Width) {
  std::string Digits = std::to_string(Value);
  if (Width > 0 && Digits.size() < static_cast<std::size_t>(Width))
    Digits.insert(0, static_cast<std::size_t>(Width) - Digits.size(), ' ');
  ConsoleWrite(Digits);
}

bool ConsoleKeyWaiting() {
  CheckBreak();
  return KeyWaiting();
}

// Until the next whole second of the clock or until input arrives, so a door polling
// the keyboard wakes once a second and a key wakes it at once.
void ConsoleWaitForInput(int64_t NowNs) {
  PlatformWaitUntil((WholeSecondsAt(NowNs) + 1) * NsPerSecond, NowNs);
}

bool ConsoleKeyPressed() {
  if (ConsoleKeyWaiting()) return true;
  ConsoleWaitForInput(ClockNowNs());
  return ConsoleKeyWaiting();
}

uint8_t ConsoleReadKey() {
  for (;;) {
    CheckBreak();
    if (KeyWaiting()) return KeyboardPopByte();
    ConsoleWaitForInput(ClockNowNs());
  }
}

std::string ConsoleReadLine(std::size_t MaxLength) {
  std::string Line;
  for (;;) {
    const uint8_t Ch = ConsoleReadKey();
    if (Ch == 0) {
      ConsoleReadKey();  // the scan code of an extended key: no place in a line
    } else if (Ch == Cr) {
      ConsoleWrite("\r\n");
      return Line;
    } else if (Ch == Bs) {
      if (!Line.empty()) {
        Line.pop_back();
        EraseBack();
        SyncCursor();
      }
    } else if (Ch == Esc) {
      for (; !Line.empty(); Line.pop_back()) EraseBack();
      SyncCursor();
    } else if (Ch >= Blank && Ch != 0x7F && Line.size() < MaxLength) {
      Line.push_back(static_cast<char>(Ch));
      ConsoleWriteByte(Ch);
    }
  }
}

void ConsoleDelay(uint32_t Ms) { DelayMs(Ms); }

void FatalIoError(int Code, std::string_view File, std::string_view Why) {
  std::string Detail = std::to_string(Code) + " on " + std::string(File);
  if (!Why.empty()) Detail += ": " + std::string(Why);
  const ProgramEnd End{Code, EndReason::FatalIoError, Detail};
  if (RecordProgramEnd(End)) {
    const std::string Report = "Fatal I/O error " + Detail + ".";
    ConsoleWrite(Report + "\r\n");
    DeferStandardError(Report);
  }
  throw End;
}

uint32_t ConsoleBellCount() { return Con.Bells; }

// The whole screen as the window, the cursor home, no bells rung, light grey on black.
void ConsoleReset() {
  Con = {};
  TextAttr = 7;
}

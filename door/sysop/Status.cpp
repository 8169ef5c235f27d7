#include "door/sysop/Status.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "door/machine/Screen.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Console.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Video.h"

int16_t StartHour = 0;
int16_t StartMinute = 0;
int16_t StartSecond = 0;
bool StatusShowsKeys = false;

namespace {
constexpr uint8_t StatusAttr = 112;  // black on light grey

constexpr int StatusColumns = 80;
constexpr int StatusBottomRow = 2;
constexpr int StatusTopScreenRow = 24;
constexpr int StatusBottomScreenRow = 25;
constexpr std::size_t StatusBytes = 2 * StatusColumns * 2;  // two rows of character and attribute
constexpr int TimeColumn = 66;

// What the last drawing left on the status rows and what it was drawn from. The door
// asks for the status line at every key, and almost always nothing on it has changed:
// the same values over the same cells would write the same bytes again.
struct {
  bool Valid = false;
  bool Keys = false;
  int16_t Online = 0;
  int16_t Left = 0;
  int16_t Security = 0;
  int32_t Baud = 0;
  uint64_t UserName = 0;  // the texts' stamps
  uint64_t Title = 0;
  uint8_t Cells[StatusBytes] = {};
  uint64_t CellsStamp = 0;  // the rows' write stamp when they last held Cells
  // The columns each row's time item took (From 0: none), so that a number that
  // becomes narrower, or moves back right, leaves nothing of the wider one behind.
  int TimeFrom[2] = {0, 0};
  int TimeTo[2] = {0, 0};
} Shown = {};

constexpr std::size_t StatusOffset = (StatusTopScreenRow - 1) * StatusColumns * 2;  // column 1 of row 24

const uint8_t* StatusCells() { return VideoMemoryView(VideoSegment) + StatusOffset; }

// The rows were written since they last held what the last drawing left: whether they
// still hold it. Out of line, as the check at every key seldom comes here.
[[gnu::noinline]] bool RowsStillAsLeft() {
  if (std::memcmp(StatusCells(), Shown.Cells, StatusBytes) != 0) return false;
  Shown.CellsStamp = VideoRowsStamp(StatusTopScreenRow, StatusBottomScreenRow);
  return true;
}

bool InTextWindow() { return ConsoleWindowIs(1, 1, StatusColumns, 23); }

// A drawing from the text window would leave everything as it is: the values are those
// the last one was drawn from, and the rows hold what it left (nothing wrote them since
// they last did, or they still do).
bool NothingChanged(int16_t Online, int16_t Left) {
  return Shown.Valid && Shown.Keys == StatusShowsKeys && Shown.Online == Online && Shown.Left == Left &&
         Shown.Security == DoorInfo.SecurityLevel && Shown.Baud == DoorInfo.BaudRate &&
         Shown.UserName == DoorInfo.UserName.Stamp() && Shown.Title == DoorInfo.DoorTitle.Stamp() && InTextWindow() &&
         (VideoRowsStamp(StatusTopScreenRow, StatusBottomScreenRow) == Shown.CellsStamp || RowsStillAsLeft());
}

void Remember(int16_t Online, int16_t Left) {
  Shown.Valid = true;
  Shown.Keys = StatusShowsKeys;
  Shown.Online = Online;
  Shown.Left = Left;
  Shown.Security = DoorInfo.SecurityLevel;
  Shown.Baud = DoorInfo.BaudRate;
  Shown.UserName = DoorInfo.UserName.Stamp();
  Shown.Title = DoorInfo.DoorTitle.Stamp();
  std::memcpy(Shown.Cells, StatusCells(), StatusBytes);
  Shown.CellsStamp = VideoRowsStamp(StatusTopScreenRow, StatusBottomScreenRow);
}

// The console scrolls a window when its bottom-right cell is written, so that one cell
// is stored straight into video memory instead.
void WriteAt(int Column, int Row, std::string_view Text) {
  ConsoleGotoXY(Column, Row);
  if (Row == StatusBottomRow && Column >= 1 && Column + static_cast<int>(Text.size()) > StatusColumns) {
    const std::size_t Fit = static_cast<std::size_t>(StatusColumns - Column);
    ConsoleWrite(Text.substr(0, Fit));
    uint8_t* Cell = VideoMemory(VideoSegment) + CellOffset(StatusColumns, StatusBottomScreenRow);
    Cell[0] = static_cast<uint8_t>(Text[Fit]);
    Cell[1] = TextAttr;
    return;
  }
  ConsoleWrite(Text);
}

// Right-aligned in Width columns; a wider number takes the room it needs.
std::string Padded(int Value, std::size_t Width) {
  std::string Text = std::to_string(Value);
  if (Text.size() < Width) Text.insert(0, Width - Text.size(), ' ');
  return Text;
}

bool CellAsLeft(int Column, int Row) {
  const std::size_t At = static_cast<std::size_t>(((Row - 1) * StatusColumns + Column - 1) * 2);
  const uint8_t* Cell = StatusCells() + At;
  return Shown.Valid && Cell[0] == Shown.Cells[At] && Cell[1] == Shown.Cells[At + 1];
}

// "Time On" and "Time Left": the label in column 66 and the number right-aligned in the
// three columns after it. A number of five characters does not fit before column 80, so
// the item moves left until it ends there. The cells of the item's last drawing that
// this one does not cover are cleared, where they still hold what it left.
void WriteTimeItem(int Row, std::string_view Label, int16_t Value) {
  const std::string Text = std::string(Label) + Padded(Value, 3);
  const int Column = std::min(TimeColumn, StatusColumns + 1 - static_cast<int>(Text.size()));
  const int End = Column + static_cast<int>(Text.size()) - 1;
  int& From = Shown.TimeFrom[Row - 1];
  int& To = Shown.TimeTo[Row - 1];
  for (int C = From; From != 0 && C <= To; ++C)
    if ((C < Column || C > End) && CellAsLeft(C, Row)) WriteAt(C, Row, " ");
  WriteAt(Column, Row, Text);
  From = Column;
  To = End;
}

void DrawCallerLayout(int16_t Online, int16_t Left) {
  WriteAt(2, 1, DoorInfo.UserName.Short() + " ");
  WriteAt(40 - static_cast<int>(DoorInfo.DoorTitle.Length() / 2), 1, DoorInfo.DoorTitle);
  WriteTimeItem(1, "Time On  : ", Online);

  WriteAt(2, 2, "Security Level: " + std::to_string(DoorInfo.SecurityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  std::string Connection = "(LOCAL)";
  if (DoorInfo.BaudRate != 0) Connection.assign("(").append(std::to_string(DoorInfo.BaudRate)).append(")");
  WriteAt(55 - static_cast<int>(Connection.size() / 2), 2, Connection);
  WriteTimeItem(2, "Time Left :", Left);
}

void DrawKeyLayout() {
  Shown.TimeFrom[0] = Shown.TimeFrom[1] = 0;  // the key help is drawn over them
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
}
}  // namespace

namespace {
int16_t MinutesOnlineAt(int32_t Seconds) {
  const int32_t StartSeconds = StartHour * 3600 + StartMinute * 60 + StartSecond;
  return static_cast<int16_t>(ElapsedSeconds(Seconds, StartSeconds) / 60);
}
}  // namespace

int16_t MinutesOnline() { return MinutesOnlineAt(SecondsSinceMidnight()); }

int16_t MinutesLeft() { return MinutesLeftAt(SecondsSinceMidnight()); }
int16_t MinutesLeftAt(int32_t Seconds) { return Low16(DoorInfo.MinutesAllowed - MinutesOnlineAt(Seconds)); }

void DrawStatusLine(bool Clear) { DrawStatusLineAt(Clear, SecondsSinceMidnight()); }

namespace {
// Out of line, so that the check at every key needs no stack frame of its own.
[[gnu::noinline]] void Draw(bool Clear, int16_t Online, int16_t Left) {
  CursorHide();
  const int Column = ConsoleWhereX();
  const int Row = ConsoleWhereY();
  const uint8_t Attr = TextAttr;

  ConsoleSetWindow(1, 24, 80, 25);
  TextAttr = StatusAttr;
  if (Clear) {
    ConsoleClearWindow();
    Shown.TimeFrom[0] = Shown.TimeFrom[1] = 0;
  }
  if (StatusShowsKeys)
    DrawKeyLayout();
  else
    DrawCallerLayout(Online, Left);
  Remember(Online, Left);

  ConsoleSetWindow(1, 1, 80, 23);
  ConsoleGotoXY(Column, Row);
  TextAttr = Attr;
  CursorRestore();
}
}  // namespace

int16_t DrawStatusLineAt(bool Clear, int32_t Seconds) {
  // One reading of the clock for both numbers.
  const int16_t Online = MinutesOnlineAt(Seconds);
  const int16_t Left = Low16(DoorInfo.MinutesAllowed - Online);
  if (Clear || !NothingChanged(Online, Left)) Draw(Clear, Online, Left);
  return Left;
}

// No start time stamped and nothing drawn on the status rows yet.
void StatusReset() {
  StartHour = StartMinute = StartSecond = 0;
  StatusShowsKeys = false;
  Shown = {};
}

#include "door/sysop/Status.h"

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
constexpr int StatusBottomScreenRow = 25;

// The console scrolls a window when its bottom-right cell is written, so a time left
// of four characters (1000 minutes, or -100) would push both status rows up at every
// redraw. That one cell is stored straight into video memory instead.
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

void DrawCallerLayout() {
  WriteAt(2, 1, DoorInfo.UserName + " ");
  WriteAt(40 - static_cast<int>(DoorInfo.DoorTitle.Length() / 2), 1, DoorInfo.DoorTitle);
  WriteAt(66, 1, "Time On  : " + Padded(MinutesOnline(), 3));

  WriteAt(2, 2, "Security Level: " + std::to_string(DoorInfo.SecurityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  std::string Connection = "(LOCAL)";
  if (DoorInfo.BaudRate != 0) Connection.assign("(").append(std::to_string(DoorInfo.BaudRate)).append(")");
  WriteAt(55 - static_cast<int>(Connection.size() / 2), 2, Connection);
  WriteAt(66, 2, "Time Left :" + Padded(MinutesLeft(), 3));
}

void DrawKeyLayout() {
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
}
}  // namespace

int16_t MinutesOnline() {
  const DosTime Now = GetTime();
  const int32_t StartSeconds = StartHour * 3600 + StartMinute * 60 + StartSecond;
  const int32_t NowSeconds = Now.Hour * 3600 + Now.Minute * 60 + Now.Second;
  return static_cast<int16_t>(ElapsedSeconds(NowSeconds, StartSeconds) / 60);
}

int16_t MinutesLeft() { return Low16(DoorInfo.MinutesAllowed - MinutesOnline()); }

void DrawStatusLine(bool Clear) {
  CursorHide();
  const int Column = ConsoleWhereX();
  const int Row = ConsoleWhereY();
  const uint8_t Attr = TextAttr;

  ConsoleSetWindow(1, 24, 80, 25);
  TextAttr = StatusAttr;
  if (Clear) ConsoleClearWindow();
  if (StatusShowsKeys)
    DrawKeyLayout();
  else
    DrawCallerLayout();

  ConsoleSetWindow(1, 1, 80, 23);
  ConsoleGotoXY(Column, Row);
  TextAttr = Attr;
  CursorRestore();
}

/*
 * Acts on the sysop's local keys. Ordinary keys go back to the code that asked, while extended
 * ones adjust the time allowed, switch the status line, open chat, end the door or drop to a
 * shell. The shell visit keeps the local screen in a shared buffer, then replays that copy through
 * the door's output, which rebuilds the local and remote screens together.
 */
#include "door/sysop/SysopKeys.h"

#include <string>

#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Chat.h"
#include "door/sysop/Status.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/dos/Shell.h"
#include "platform/pc/Keyboard.h"

uint8_t ShellScreen[4000];

namespace {
constexpr int16_t MinutesStep = 5;
constexpr int RepaintRows = 23;
constexpr int RepaintLastRowColumns = 78;  // the last two cells of row 23 are never sent
}  // namespace

uint8_t HandleSysopKey() {
  const uint8_t Key = ConsoleReadKey();
  if (Key != 0) return Key;

  switch (ConsoleReadKey()) {
    case ScanAltD:
      DosShell();
      break;
    case ScanF6:
      DoorInfo.MinutesAllowed = Low16(DoorInfo.MinutesAllowed - MinutesStep);
      DrawStatusLine(false);
      break;
    case ScanF7:
      DoorInfo.MinutesAllowed = Low16(DoorInfo.MinutesAllowed + MinutesStep);
      DrawStatusLine(false);
      break;
    // Halt does not return, so control cannot run on into the chat case.
    case ScanF9:
      Halt(0, EndReason::SysopQuit);
    case ScanF10:
      if (!InChat) ChatMode();
      break;
    case ScanHome:
      StatusShowsKeys = !StatusShowsKeys;
      DrawStatusLine(true);
      break;
    default:
      break;
  }
  // On 0, DoorGetKey starts a new wait, which restarts the inactivity count and picks up changed
  // minutes.
  return 0;
}

void DosShell() {
  // Taken first, because the messages below move the cursor and change the colour.
  const int Column = ConsoleWhereX(), Row = ConsoleWhereY();
  const int16_t Fore = DoorForeColor(), Back = DoorBackColor();
  VideoSaveRect(1, 1, 80, 25, ShellScreen);
  DoorSetColor(14, 0);
  DoorPrintLn("");
  DoorPrintLn("Your sysop has dropped to DOS.....");
  // Only the directory is remembered: there are no drive numbers to select again.
  const std::string Directory = GetCurrentDir();
  // Set directly: DoorSetColor would also send the change to the caller.
  TextAttr = 7;
  ConsoleClearWindow();
  ConsoleWrite("Type EXIT to return to the door.....\r\n");  // local only

  // Not set or not startable: straight back, nothing said.
  (void)RunSysopShell(GetEnvironment("COMSPEC"), [] { return DoorInfo.BaudRate != 0 && !ComCarrier(); });

  if (const int Code = SetCurrentDir(Directory); Code != 0) FatalIoError(Code, Directory);
  VideoRestoreRect(1, 1, 80, 25, ShellScreen);
  ConsoleGotoXY(Column, Row);
  // A caller who hung up meanwhile is not sent the screen again: the visit ends here.
  DoorInputCheck();
  DoorSetColor(Fore, Back);
  DoorClearScreen();
  RepaintScreen(ShellScreen);
  // The repaint leaves the last cell's colour active.
  DoorSetColor(Fore, Back);
  DoorPrint(" \b");
  DoorGotoXY(static_cast<int16_t>(Column), static_cast<int16_t>(Row));
}

// Sends no cursor moves, so the cursor must start at the top left and full rows rely on wrapping
// after column 80.
void RepaintScreen(const uint8_t* Copy) {
  uint8_t LastAttr = 0;
  for (int Row = 1; Row <= RepaintRows; ++Row) {
    const int Columns = Row == RepaintRows ? RepaintLastRowColumns : 80;
    for (int Column = 1; Column <= Columns; ++Column) {
      // Row 2, column 3 gives offset 160 + 4 = 164: character there, attribute at 165.
      const uint8_t* Cell = Copy + (Row - 1) * 160 + (Column - 1) * 2;
      if (DoorInfo.AnsiEnabled && Cell[1] != LastAttr) {
        LastAttr = Cell[1];
        DoorPrint(BuildColorSequence(LastAttr));
      }
      const char Ch[1] = {static_cast<char>(Cell[0])};
      DoorPrint(std::string_view(Ch, 1));
    }
  }
}

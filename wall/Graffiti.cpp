#include "door/startup/DoorInfo.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "wall/Wall.h"
#include "wall/WallRule.h"
#include "wall/WallStore.h"

void ShowFarewell() {
  DoorSetColor(14, 0);
  DoorPrintLn("");
  DoorPrintLn("Your mark is on the wall. Thanks for stopping by!");
}

void GraffitiEntry() {
  DoorPrintLn("");
  DoorSetColor(14, 0);
  DoorPrintLn("");
  DoorPrint(DoorInfo.FirstName);
  DoorPrintLn(" grabs some spray paint... Make your mark!");
  DoorPrintLn("No word wrap, press the ENTER key at the end of each line");
  DoorPrintLn("Only 5 line will be saved.");
  DoorSetColor(12, 0);
  DoorPrintLn("Press [ENTER] when done, use [BACKSPACE] to delete.");
  DoorPrintLn("");
  PrintWallRule();
  // The first line echoes in the text colour, the others in the signature colour.
  for (int I = 0; I < WallEntryLines; ++I) {
    DoorSetColor(I == 0 ? WallSettings.TextColor : WallSettings.SignatureColor, 0);
    NewEntryLines[I] = DoorInputLine(static_cast<int16_t>(GraffitiLineMax));
  }
  PrintWallRule();
  DoorSetColor(11, 0);
  DoorPrintLn("");
  DoorPrint("Do you wish to save this (");
  DoorSetColor(12, 0);
  DoorPrint("Y");
  DoorSetColor(11, 0);
  DoorPrint("/n)");
  if (UpperKey(DoorGetKey()) == 'N') {
    ShowCredits();
    return;
  }
  // Saved now, before the caller is told: most callers leave by closing the window,
  // and the file is merged under the lock, so what other nodes saved meanwhile stays.
  AddWallEntry();
  SaveWall();
  FirstShown = EntryCount - 2;
  ShowFarewell();
  ShowCredits();
}

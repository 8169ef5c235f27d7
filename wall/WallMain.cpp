#include <algorithm>
#include <string>

#include "door/TextFile.h"
#include "door/machine/AnsiProbe.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/Startup.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "door/terminal/ShowFile.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "wall/Wall.h"
#include "wall/WallRule.h"
#include "wall/WallStore.h"

WallSettingsRecord WallSettings = {};
int16_t FirstShown = 0;

namespace {
constexpr const char* SettingsFileName = "qvane.cfg";
constexpr uint32_t PauseMs = 2000;

// The menu's P and N, and whether each is offered: a choice that is not shown changes
// nothing.
bool CanGoBack() { return FirstShown > 1; }
bool CanGoForward() { return FirstShown != EntryCount - 2 && EntryCount > 3; }
}  // namespace

void PrintWallRule() {
  DoorSetColor(WallSettings.RuleColor, 0);
  DoorPrintLn(Str255(std::string(78, '\xC4')));
}

uint8_t UpperKey(uint8_t Key) { return Key >= 'a' && Key <= 'z' ? static_cast<uint8_t>(Key - 'a' + 'A') : Key; }

int LoadWallSettings(WallSettingsRecord& Settings) {
  TextFile File;
  if (TextOpen(File, SettingsFileName) != 0) {
    Settings = {};
    return 0;
  }
  // Once the file is open its values count, also the 0 and empty names read past its end.
  Settings.TextColor = Low16(TextReadInteger(File));
  Settings.SignatureColor = Low16(TextReadInteger(File));
  Settings.RuleColor = Low16(TextReadInteger(File));
  Settings.MinSecurity = Low16(TextReadInteger(File));
  Settings.AnsiTitleFile = TextReadLine(File, 12);
  Settings.PlainTitleFile = TextReadLine(File, 12);
  const int Code = TextError(File);
  TextClose(File);
  return Code;
}

void ReadWallSettings() {
  if (const int Code = LoadWallSettings(WallSettings); Code != 0) FatalIoError(Code, DosFullPath(SettingsFileName));
}

void ShowTitle() {
  DoorClearScreen();
  // By the probe alone: a caller whose drop file says no ANSI may still have it.
  const ShortString<12>& Name = DoorDetectAnsi() ? WallSettings.AnsiTitleFile : WallSettings.PlainTitleFile;
  // An empty name (a short settings file) names no file: nothing is shown.
  if (!Name.Empty()) DoorShowFile(Name, true);
  DoorPrintLn("");
  DoorSetColor(9, 0);
  DoorPrintLn("");
  DoorPrintLn(std::string(25, ' ') + WallCreditText + "  ");
  DoorPause(PauseMs);
}

void ShowCredits() {
  DoorPrintLn("");
  DoorSetColor(15, 0);
  DoorPrintLn("Quorvane 6.0");
  DoorSetColor(9, 0);
  DoorPrintLn(std::string(WallCreditText) + "  ");
  DoorPause(PauseMs);
}

void ShowWallPage(int16_t First) {
  DoorClearScreen();
  if (EntryCount == 0) {
    PrintWallRule();
    DoorSetColor(WallSettings.TextColor, 0);
    DoorPrintLn("   Wall is Clean! Try adding to it.");
    return;
  }
  const int Last = std::min<int>(First + 2, EntryCount);
  for (int K = std::max<int>(First, 1); K <= Last; ++K) {
    const WallEntry& Entry = WallTable[K - 1];
    PrintWallRule();
    for (const auto& Line : Entry.Lines) {
      DoorSetColor(WallSettings.TextColor, 0);
      DoorPrintLn(Line);
    }
    DoorSetColor(WallSettings.SignatureColor, 0);
    DoorPrintLn(Entry.Signature);
  }
}

void WallMenu() {
  for (;;) {
    ShowWallPage(FirstShown);
    PrintWallRule();
    DoorSetColor(11, 0);
    DoorPrint("(A)dd to Wall. ");
    if (CanGoBack()) DoorPrint("(P)rev. ");
    if (CanGoForward()) DoorPrint("(N)ext. ");
    DoorPrint("(Q)uit. ");
    switch (UpperKey(DoorGetKey())) {
      case 'A':
        GraffitiEntry();
        break;
      case 'Q':
        return;
      case 'P':
        if (CanGoBack()) --FirstShown;
        break;
      case 'N':
        if (CanGoForward()) ++FirstShown;
        break;
      default:
        break;
    }
  }
}

void WallMain() {
  DoorStartup();
  DoorInfo.DoorTitle = "Quorvane v6.0";
  ReadWallSettings();
  ShowTitle();
  // Turned away without a word on why; the wall is not even read.
  if (DoorInfo.SecurityLevel < WallSettings.MinSecurity) {
    ShowCredits();
    Halt(0, EndReason::TurnedAway,
         "security level " + std::to_string(DoorInfo.SecurityLevel) + " below " +
             std::to_string(WallSettings.MinSecurity));
  }
  LoadWall();
  FirstShown = EntryCount - 2;
  WallMenu();
  for (int I = 0; I < 5; ++I) DoorPrintLn("");
  ShowCredits();
  SaveWall();
  DoorPause(PauseMs);
  Halt(0, EndReason::Quit);
}

#include "door/startup/Startup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "door/TextFile.h"
#include "door/dropfile/DropFile.h"
#include "door/machine/Multitasker.h"
#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/StartupMessage.h"
#include "door/sysop/Status.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/line/CallerLine.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/SysopTerminal.h"
#include "platform/pc/Video.h"

namespace {
struct {
  bool Registered = false;
  ExitHandler Previous = nullptr;
} Startup = {};

struct BbsType {
  const char* Keyword;
  void (*Reader)();
  const char* DropName;  // the drop file's name in upper case; '?' stands for any one digit
};

// Tried in this order; the first equal keyword wins.
const BbsType BbsTypes[] = {
    {"GAP", ReadDoorSys, "DOOR.SYS"},           {"PCB", ReadPcBoardSys, "PCBOARD.SYS"},
    {"SF", ReadSfDoorsDat, "SFDOORS.DAT"},      {"RBBS", ReadDorInfoDef, "DORINFO?.DEF"},
    {"WC", ReadCallInfoBbs, "CALLINFO.BBS"},    {"TRIBBS", ReadTriBbsSys, "TRIBBS.SYS"},
    {"WWIV", ReadChainTxt, "CHAIN.TXT"},        {"DOOR32", ReadDoor32Sys, "DOOR32.SYS"},
};
// The kind of drop file Name is, by its name in any case; nullptr for none.
const BbsType* DropKind(std::string_view Name) {
  const Str255 Upper = UpperCase(Name);
  for (const BbsType& T : BbsTypes) {
    const std::string_view Pattern = T.DropName;
    if (Upper.Length() != Pattern.size()) continue;
    bool Same = true;
    for (std::size_t I = 0; I < Pattern.size() && Same; ++I)
      Same = Pattern[I] == '?' ? Upper[I] >= '0' && Upper[I] <= '9' : Upper[I] == static_cast<uint8_t>(Pattern[I]);
    if (Same) return &T;
  }
  return nullptr;
}

std::string DropNames() {
  std::string Names;
  for (const BbsType& T : BbsTypes) Names += std::string(Names.empty() ? "" : ", ") + T.DropName;
  return Names;
}

// The launcher's drop file, or the one drop file in the directory it names: its kind
// comes from its name. Fills DropFilePath and runs the reader.
void ReadNamedDropFile() {
  const std::string& Path = DropFileOption();
  std::string Folder, Name;
  std::vector<std::string> Entries;
  if (DosListDirectory(Path, Entries) == DosOk) {
    std::vector<std::string> Found;
    for (const std::string& E : Entries)
      if (DropKind(E) != nullptr) {
        const std::string Upper(UpperCase(E).View());
        if (std::find(Found.begin(), Found.end(), Upper) == Found.end()) Found.push_back(Upper);
      }
    std::sort(Found.begin(), Found.end());
    if (Found.empty()) StartupFail("ERROR: No drop file (" + DropNames() + ") in '" + Path + "'!");
    if (Found.size() > 1) {
      std::string List;
      for (const std::string& F : Found) List += (List.empty() ? "" : ", ") + F;
      StartupFail("ERROR: More than one drop file in '" + Path + "' (" + List + "): name the one to read!");
    }
    Folder = Path;
    Name = Found[0];
  } else {
    const std::size_t Slash = Path.find_last_of("/\\");
    Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
    Name = Path.substr(Slash == std::string::npos ? 0 : Slash + 1);
  }
  const BbsType* Kind = DropKind(Name);
  if (Kind == nullptr) StartupFail("ERROR: '" + Name + "' is not the name of a drop file (" + DropNames() + ")!");
  DoorInfo.DropFilePath = Folder.empty() || Folder.back() == '/' || Folder.back() == '\\' ? Folder : Folder + "/";
  // The name holds for this reader only, however it ends.
  struct Named {
    explicit Named(const std::string& Name) { UseDropFileName(Name); }
    ~Named() { UseDropFileName({}); }
  } Use(Name);
  DoorInfo.LockedRate = 0;
  Kind->Reader();
}

// The caller is on the line the launcher names, whatever port the drop file gives,
// and remote even where it says local (COM0, comm type 0).
void UseGivenLine() {
  if (!CallerLineGiven()) return;
  if (DoorInfo.ComPort < 1 || DoorInfo.ComPort > 4) DoorInfo.ComPort = 1;
  if (DoorInfo.BaudRate == 0) DoorInfo.BaudRate = UnknownRemoteRate;
}

}  // namespace

void ReadDoorConfig() {
  if (!DropFileOption().empty()) {
    ReadNamedDropFile();
    UseGivenLine();
    return;
  }
  if (ParamCount() < 1) StartupFail("ERROR: Config file name not specified on command line!");
  const Str255 ConfigName = ParamStr(1);

  TextFile Config;
  if (TextOpen(Config, ParamStr(1)) != 0)
    StartupFail("ERROR: Unable to open file '" + ConfigName + "'!");
  const Str255 Keyword = TextReadLine(Config);
  DoorInfo.DropFilePath = TextReadLine(Config);
  DoorInfo.ConfigLine3 = TextReadLine(Config);
  DoorInfo.ConfigLine4 = TextReadLine(Config);
  DoorInfo.LockedRate = TextReadInteger(Config);
  if (TextError(Config) != 0) {
    TextClose(Config);
    StartupFail("Error in configuration file '" + ConfigName + "'!");
  }
  if (int Code = TextClose(Config); Code != 0) FatalIoError(Code, DosFullPath(Config.Name));

  if (ParamCount() >= 2 && UpperCase(ParamStr(2)) == "/L") {
    StartupNotice("Local Logon");
    // Without a keyboard the question can never be answered.
    if (!KeyboardAttached()) StartupFail("ERROR: Local logon needs the sysop's keyboard, and there is none!");
    do {
      ConsoleWrite(StartupMark);
      ConsoleWrite("Please enter your name: ");
      DoorInfo.UserName = ConsoleReadLine(255);
    } while (DoorInfo.UserName.Empty());
    return;
  }

  if (DoorInfo.DropFilePath.Empty() || DoorInfo.DropFilePath[DoorInfo.DropFilePath.Length() - 1] != '\\')
    DoorInfo.DropFilePath += '\\';

  const Str255 Type = UpperCase(Keyword);
  const BbsType* Found = nullptr;
  for (const BbsType& T : BbsTypes)
    if (Type == T.Keyword) {
      Found = &T;
      break;
    }
  if (Found == nullptr) StartupFail("Error in configuration--invalid BBS type '" + Type + "'!");
  Found->Reader();
  // The caller is on the line the launcher names, whatever port the drop file gives,
  // and remote even where the file says local (COM0, comm type 0).
  if (CallerLineGiven()) {
    if (DoorInfo.ComPort < 1 || DoorInfo.ComPort > 4) DoorInfo.ComPort = 1;
    if (DoorInfo.BaudRate == 0) DoorInfo.BaudRate = UnknownRemoteRate;
  }

  if (DoorInfo.LockedRate != 0) StartupNotice("Serial port locked at: " + std::to_string(DoorInfo.LockedRate));
}

void DoorStartup() {
  MultitaskerKind = DetectMultitasker();

  Startup.Previous = ExitProc;
  ExitProc = DoorShutdown;
  Startup.Registered = true;

  if (BiosVideoMode() == 7) VideoSegment = MonoTextSegment;

  ReadDoorConfig();
  // The files the command line and the configuration name are read; the door's own are
  // in its folder.
  if (const std::string& Folder = DoorFolder(); !Folder.empty() && SetCurrentDir(Folder) != 0)
    StartupFail("ERROR: Unable to use the door's folder '" + Folder + "'!");
  DeriveFirstName();
  Visit.CallerKnown = true;
  Visit.Caller = DoorInfo.UserName.Str();
  Visit.Node = DoorInfo.NodeNumber;
  Visit.Port = DoorInfo.BaudRate != 0 ? DoorInfo.ComPort : 0;

  if (ParamCount() >= 2) {
    DoorInfo.NonStdIrq = CommandLineIrq();
    if (DoorInfo.NonStdIrq < 0 || DoorInfo.NonStdIrq > 15) StartupFail("ERROR: Invalid Nonstandard IRQ!");
  }
  // The PC has four COM ports; a caller the drop file puts on another is waiting all
  // the same and must not be left to a silent end.
  if (DoorInfo.BaudRate != 0 && (DoorInfo.ComPort < 0 || DoorInfo.ComPort > 4))
    StartupFail("ERROR: The drop file names COM" + std::to_string(DoorInfo.ComPort) +
                ", but only COM1 to COM4 can be used!");

  // The sysop may now watch a door that runs without a screen of its own.
  SysopTerminalIdentify();

  ComOpen(DoorInfo.ComPort);
  ComSetParams(DoorInfo.LockedRate != 0 ? DoorInfo.LockedRate : DoorInfo.BaudRate, 8, 0, 1);

  const DosTime Now = GetTime();
  StartHour = Now.Hour;
  StartMinute = Now.Minute;
  StartSecond = Now.Second;
  Visit.Timed = true;

  SnowCheck = 0;

  TextAttr = 7;
  ConsoleSetWindow(1, 1, 80, 25);
  ConsoleClearWindow();
  ConsoleSetWindow(1, 1, 80, 23);
  DrawStatusLine(true);
}

void DoorShutdown() {
  ExitProc = Startup.Previous;
  if (Visit.Timed) Visit.Minutes = MinutesOnline();
  DoorSetColor(7, 0);
  ComClose();
  TextAttr = 7;
  ConsoleSetWindow(1, 24, 80, 25);
  ConsoleClearWindow();
  ExitProc = nullptr;
  Startup.Registered = false;
}

// No exit handler registered yet, as before the first start-up.
void StartupReset() { Startup = {}; }

#include "door/startup/Startup.h"

#include <string>

#include "door/TextFile.h"
#include "door/dropfile/DropFile.h"
#include "door/machine/Multitasker.h"
#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/StartupMessage.h"
#include "door/sysop/Status.h"
#include "door/terminal/Output.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Console.h"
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
};

// Tried in this order; the first equal keyword wins.
const BbsType BbsTypes[] = {
    {"GAP", ReadDoorSys},       {"PCB", ReadPcBoardSys}, {"SF", ReadSfDoorsDat}, {"RBBS", ReadDorInfoDef},
    {"WC", ReadCallInfoBbs},    {"TRIBBS", ReadTriBbsSys}, {"WWIV", ReadChainTxt}, {"DOOR32", ReadDoor32Sys},
};
}  // namespace

void ReadDoorConfig() {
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
  SysopTerminalIdentify(DoorInfo.NodeNumber, DoorInfo.UserName.Str(), Visit.Port);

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

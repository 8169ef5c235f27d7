#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames CallInfoNames = {"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS not found!", "CALLINFO.BBS!",
                                     ReadFailPrefix, "CALLINFO.BBS!"};

// Line 2 holds a code for the rate, not the rate; unlisted codes leave it alone.
void ApplyBaudCode(int16_t Code) {
  switch (Code) {
    case 0: DoorInfo.BaudRate = 2400; break;
    case 1: DoorInfo.BaudRate = 300; break;
    case 2: DoorInfo.BaudRate = 1200; break;
    case 3: DoorInfo.BaudRate = 9600; break;
    case 4: DoorInfo.BaudRate = 19200; break;
    case 5: DoorInfo.BaudRate = 0; break;
    default: break;
  }
}
}  // namespace

void ReadCallInfoBbs() {
  TextFile File;
  DropOpen(File, CallInfoNames);
  DoorInfo.UserName = DropText(File);  // line 1
  DoorInfo.UserAlias = DoorInfo.UserName;
  // Text to number: a code that is no number is 0, never a read error.
  ApplyBaudCode(Low16(TextToNumber(DropText(File).View())));
  DoorInfo.UserLocation = DropText(File);             // line 3
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 4
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));
  DoorInfo.AnsiEnabled = DropFlag(File, "COLOR") ? 1 : 0;
  DropSkip(File, 10);
  DoorInfo.UserPhone = DropText(File);  // line 17
  DropSkip(File, 11);
  DoorInfo.ComPort = DropPortDigit(File);  // line 29
  DropSkip(File, 3);
  // Anything but the plain connection's words means an error-correcting one.
  if (!DropFlag(File, "Normal Connection")) DoorInfo.ErrorCorrecting = 1;  // line 33
  DropSkip(File, 1);
  DoorInfo.NodeNumber = Low16(DropInteger(File));  // line 35
  DropClose(File, CallInfoNames);
}

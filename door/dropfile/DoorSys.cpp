#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"
#include "platform/line/CallerLine.h"

namespace {
const DropFileNames DoorSysNames = {"door.sys",  "door.sys", "DOOR.SYS not found!", "DOOR.SYS!",
                                    "ERROR: Could not read from file: ", "DOOR.SYS"};
// Line 1: the port digit. A BBS that hands the caller's socket or terminal over at a
// descriptor names it as COM<n>: with n above 4 (the COM ports end at 4): that
// descriptor is the caller's line when it is open and is one; otherwise n stays, and
// start-up reports a port the door cannot use.
int16_t ReadPort(TextFile& File) {
  const Str255 Line = DropText(File);
  const int16_t Digit = Line.Length() >= 4 && Line[3] >= '0' && Line[3] <= '9' ? Line[3] - '0' : 0;
  if (UpperCase(Line.View().substr(0, 3)) != "COM") return Digit;
  int32_t Number = 0;
  std::size_t At = 3;
  for (; At < Line.Length() && Line[At] >= '0' && Line[At] <= '9' && Number <= 0xFFFF; ++At)
    Number = Number * 10 + (Line[At] - '0');
  if (At == 3 || Number <= 4 || Number > 0xFFFF) return Digit;
  if (bool Socket = false; !CallerLineGiven() && DescriptorIsLine(Number, Socket) &&
                           CallerLineUseDescriptor(1, Number, Socket))
    return 1;
  return static_cast<int16_t>(Number);
}
}  // namespace

void ReadDoorSys() {
  TextFile File;
  DropOpen(File, DoorSysNames);
  DoorInfo.ComPort = ReadPort(File);  // line 1
  if (DoorInfo.ComPort != 0) {
    DoorInfo.BaudRate = DropInteger(File);
  } else {
    // Local: the rate line is passed over unread, whatever it holds.
    DropSkip(File, 1);
    DoorInfo.BaudRate = 0;
  }
  DropSkip(File, 1);
  DoorInfo.NodeNumber = Low16(DropInteger(File));  // line 4
  DropSkip(File, 5);
  DoorInfo.UserName = DropText(File);  // line 10
  DoorInfo.UserLocation = DropText(File);
  DoorInfo.UserPhone = DropText(File);
  DropSkip(File, 2);
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 15
  DropSkip(File, 3);
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));  // line 19
  DoorInfo.AnsiEnabled = DropFlag(File, "GR") ? 1 : 0;
  DropSkip(File, 15);
  DoorInfo.UserAlias = DropText(File);  // line 36
  DropSkip(File, 1);
  if (DropFlag(File, "Y")) DoorInfo.ErrorCorrecting = 1;  // line 38
  DropClose(File, DoorSysNames);
}

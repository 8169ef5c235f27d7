#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames DoorSysNames = {"door.sys",  "door.sys", "DOOR.SYS not found!", "DOOR.SYS!",
                                    "ERROR: Could not read from file: ", "DOOR.SYS"};
}  // namespace

void ReadDoorSys() {
  TextFile File;
  DropOpen(File, DoorSysNames);
  DoorInfo.ComPort = DropPortDigit(File);  // line 1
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

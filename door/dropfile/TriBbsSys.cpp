/*
 * Fills DoorInfo from TRIBBS.SYS in one forward pass, each read or skip starting where the last
 * stopped; DropClose then ends the program if reading or closing failed.
 */
#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames TriBbsNames = {"tribbs.sys", "TRIBBS.SYS", "TRIBBS.SYS not found!", "TRIBBS.SYS!",
                                   ReadFailPrefix, "TRIBBS.SYS!"};
}  // namespace

void ReadTriBbsSys() {
  TextFile File;
  DropOpen(File, TriBbsNames);
  DropSkip(File, 1);
  DoorInfo.UserName = DropText(File);  // line 2
  DropSkip(File, 1);
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 4
  DropSkip(File, 1);
  DoorInfo.AnsiEnabled = DropFlag(File, "Y") ? 1 : 0;  // line 6
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));
  DropSkip(File, 3);
  DoorInfo.NodeNumber = Low16(DropInteger(File));  // line 11
  DoorInfo.ComPort = Low16(DropInteger(File));
  DoorInfo.BaudRate = DropInteger(File);  // line 13
  DropSkip(File, 2);
  if (DropFlag(File, "Y")) DoorInfo.ErrorCorrecting = 1;  // line 16
  DropSkip(File, 2);
  DoorInfo.UserAlias = DropText(File);  // line 19
  DropClose(File, TriBbsNames);
}

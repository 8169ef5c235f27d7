#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames DorInfoNames = {"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF not found!", "DORINFO1.DEF!",
                                    ReadFailPrefix, "DORINFO1.DEF"};
}  // namespace

void ReadDorInfoDef() {
  TextFile File;
  DropOpen(File, DorInfoNames);
  DropSkip(File, 3);
  DoorInfo.ComPort = DropPortDigit(File);  // line 4
  DoorInfo.BaudRate = DropInteger(File);   // read whatever the port is
  DropSkip(File, 1);
  const Str255 First = DropText(File);  // line 7
  const Str255 Last = DropText(File);
  // Neither part is trimmed: an empty last name leaves the blank at the end.
  DoorInfo.UserName = First + " " + Last;
  DoorInfo.UserAlias = DoorInfo.UserName;
  DoorInfo.UserLocation = DropText(File);  // line 9
  DoorInfo.AnsiEnabled = DropFlag(File, "1") ? 1 : 0;
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 11
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));
  DropClose(File, DorInfoNames);
}

/*
 * Fills DoorInfo from sfdoors.dat purely by position: reads and skips share one forward pass, so
 * the skip counts must keep adding up to the line numbers noted beside the reads.
 */
#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames SfDoorsNames = {"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT not found!", "SFDOORS.DAT!",
                                    ReadFailPrefix, "SFDOORS.DAT!"};
}  // namespace

void ReadSfDoorsDat() {
  TextFile File;
  DropOpen(File, SfDoorsNames);
  DropSkip(File, 1);
  DoorInfo.UserName = DropText(File);  // line 2
  DoorInfo.UserAlias = DoorInfo.UserName;
  DropSkip(File, 2);
  DoorInfo.BaudRate = DropInteger(File);               // line 5
  DoorInfo.ComPort = Low16(DropInteger(File));         // a whole number here
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));  // line 7
  DropSkip(File, 2);
  DoorInfo.AnsiEnabled = DropFlag(File, "TRUE") ? 1 : 0;  // line 10
  DoorInfo.SecurityLevel = Low16(DropInteger(File));
  DropSkip(File, 9);
  // Set only on an exact TRUE; any other text leaves the value DoorInfo already held, whereas
  // AnsiEnabled above is cleared.
  if (DropFlag(File, "TRUE")) DoorInfo.ErrorCorrecting = 1;  // line 21
  DropSkip(File, 2);
  DoorInfo.NodeNumber = Low16(DropInteger(File));  // line 24
  DropClose(File, SfDoorsNames);
}

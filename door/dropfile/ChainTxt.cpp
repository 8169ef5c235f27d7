#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"

namespace {
const DropFileNames ChainNames = {"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT not found!", "CHAIN.TXT!",
                                  ReadFailPrefix, "CHAIN.TXT!"};
}  // namespace

void ReadChainTxt() {
  TextFile File;
  DropOpen(File, ChainNames);
  DropSkip(File, 1);
  DoorInfo.UserAlias = DropText(File);  // line 2
  DoorInfo.UserName = DropText(File);
  DropSkip(File, 7);
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 11
  DropSkip(File, 2);
  DoorInfo.AnsiEnabled = DropFlag(File, "1") ? 1 : 0;  // line 14
  DropSkip(File, 1);
  // Line 16 holds seconds; the 16-bit field takes them before the division, which
  // truncates toward zero.
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));
  DoorInfo.MinutesAllowed = static_cast<int16_t>(DoorInfo.MinutesAllowed / 60);
  DropSkip(File, 3);
  DoorInfo.BaudRate = DropInteger(File);         // line 20
  DoorInfo.ComPort = Low16(DropInteger(File));   // line 21
  DropClose(File, ChainNames);
}

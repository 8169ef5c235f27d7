#include <string>

#include "door/dropfile/DropFile.h"
#include "door/dropfile/DropReader.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/StartupMessage.h"
#include "platform/line/CallerLine.h"

namespace {
const DropFileNames Door32Names = {"door32.sys", "door32.sys", "DOOR32.SYS not found!", "DOOR32.SYS!",
                                   ReadFailPrefix, "DOOR32.SYS!"};

constexpr int32_t CommSerial = 1;
constexpr int32_t CommTelnet = 2;
}  // namespace

void ReadDoor32Sys() {
  TextFile File;
  DropOpen(File, Door32Names);
  const int32_t CommType = DropInteger(File);  // line 1
  const int32_t Handle = DropInteger(File);
  const int32_t Rate = DropInteger(File);  // line 3
  DropSkip(File, 2);
  DoorInfo.UserName = DropText(File);  // line 6
  DoorInfo.UserAlias = DropText(File);
  DoorInfo.SecurityLevel = Low16(DropInteger(File));  // line 8
  DoorInfo.MinutesAllowed = Low16(DropInteger(File));
  DoorInfo.AnsiEnabled = DropInteger(File) >= 1 ? 1 : 0;  // line 10: emulation
  DoorInfo.NodeNumber = Low16(DropInteger(File));
  DropClose(File, Door32Names);

  // A socket handle carries telnet; a serial handle is a terminal descriptor. Packages
  // that run their doors on standard I/O write type 0 or a handle that is not open:
  // then the caller is on the line QUORVANE_COM1 names, if any. Without one, a handle
  // that is not open leaves a remote caller out of reach: that is an error, not a
  // local visit. A line the launcher names is the caller's, whatever the file says.
  const bool HandleType = CommType == CommTelnet || CommType == CommSerial;
  bool Remote = false;
  if (HandleType && !CallerLineGiven() && DescriptorIsOpen(Handle)) Remote = CallerLineUseDescriptor(1, Handle, CommType == CommTelnet);
  if (!Remote) Remote = CallerLineConfigured(1);
  if (!Remote && HandleType)
    StartupFail(std::string("ERROR: DOOR32.SYS names ") + (CommType == CommTelnet ? "socket " : "handle ") +
                std::to_string(Handle) + ", which is not open in this process!");
  if (Remote) {
    DoorInfo.ComPort = 1;
    DoorInfo.BaudRate = Rate != 0 ? Rate : UnknownRemoteRate;
  } else {
    DoorInfo.ComPort = 0;
    DoorInfo.BaudRate = 0;
  }
}

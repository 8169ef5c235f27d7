// SPDX-License-Identifier: MIT
// Every drop-file reader over a drop file made of the input (PCBOARD.SYS with its
// USERS file from two parts of it). A reader either fills the record or ends the door
// with its message; it never reads outside its buffers, whatever the bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <string>

#include "Scratch.h"
#include "door/dropfile/DropFile.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"

namespace {
struct Reader {
  const char* File;
  void (*Read)();
};
const Reader Readers[] = {
    {"DOOR.SYS", ReadDoorSys},     {"DORINFO1.DEF", ReadDorInfoDef}, {"CALLINFO.BBS", ReadCallInfoBbs},
    {"SFDOORS.DAT", ReadSfDoorsDat}, {"PCBOARD.SYS", ReadPcBoardSys}, {"CHAIN.TXT", ReadChainTxt},
    {"TRIBBS.SYS", ReadTriBbsSys}, {"DOOR32.SYS", ReadDoor32Sys},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  EnterScratch();
  std::filesystem::remove_all("node");
  std::filesystem::create_directory("node");
  FuzzedDataProvider In(Data, Size);
  const Reader& R = Readers[In.ConsumeIntegralInRange<std::size_t>(0, std::size(Readers) - 1)];
  if (R.Read == ReadPcBoardSys) {
    WriteScratch("node/PCBOARD.SYS", In.ConsumeBytesAsString(In.ConsumeIntegralInRange<std::size_t>(0, 300)));
    WriteScratch("node/USERS", In.ConsumeRemainingBytesAsString());
  } else {
    WriteScratch(std::string("node/") + R.File, In.ConsumeRemainingBytesAsString());
  }
  DoorInfo = {};
  DoorInfo.DropFilePath = "node\\";
  ConsoleSetWindow(1, 1, 80, 25);
  try {
    R.Read();
    DeriveFirstName();
    Require(DoorInfo.FirstName.Length() <= DoorInfo.UserName.Length(), "first name within the name");
  } catch (const ProgramEnd& End) {
    Require(End.Code == 0, "a drop-file failure ends with 0");
  }
  DiscardDeferredLines();
  return 0;
}

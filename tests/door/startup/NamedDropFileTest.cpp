// SPDX-License-Identifier: MIT
// The drop file a launcher names on the command line, or the directory holding it: its
// kind from its name in any case, the one drop file of a directory, and the errors when
// the name or the directory does not tell which file to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/startup/DoorInfo.h"
#include "door/startup/Startup.h"
#include "platform/dos/Process.h"
#include "support/DropFixture.h"

namespace {
// Reads the configuration as start-up does; the message of a failure, empty when none.
std::string ReadNamed(const std::string& Path) {
  SetCommandLine({});
  SetDropFileOption(Path);
  std::string Failure;
  try {
    ReadDoorConfig();
  } catch (const ProgramEnd& End) {
    Failure = End.Detail;
  }
  SetDropFileOption({});
  return Failure;
}

std::vector<std::string> DoorSys(const std::string& Name) {
  std::vector<std::string> L(38, "0");
  L[0] = "COM0:";
  L[3] = "7";
  L[9] = Name;
  return L;
}

std::vector<std::string> DorInfo(const std::string& First) {
  return {"Some BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", First, "Caller", "Springfield", "1", "30", "45"};
}

std::vector<std::string> ChainTxt(const std::string& Name) {
  return {"1", Name, Name, "", "30", "F", "0", "01/01/27", "80", "25", "110", "0", "0", "1", "1",
          "3600", "/bbs/gfiles/", "/bbs/data/", "node1.log", "0", "0"};
}
}  // namespace

TEST_F(DropFileTest, ANamedDropFileIsReadByTheKindItsNameGives) {
  struct Case {
    const char* Written;  // the file in node1
    std::vector<std::string> Lines;
    std::string Path;  // what the launcher names
    const char* Caller;
  };
  const Case Cases[] = {
      {"door.sys", DoorSys("Ann Door"), "node1/DOOR.SYS", "Ann Door"},
      {"DOOR.SYS", DoorSys("Ann Door"), "node1", "Ann Door"},
      {"DORINFO3.DEF", DorInfo("Dora"), "node1/dorinfo3.def", "Dora Caller"},
      {"dorinfo1.def", DorInfo("Dora"), "node1/", "Dora Caller"},
      {"chain.txt", ChainTxt("Chan Wwiv"), Dir / "node1", "Chan Wwiv"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Written) + " as " + C.Path);
    std::filesystem::remove_all(Dir / "node1");
    std::filesystem::create_directory(Dir / "node1");
    WriteLines(C.Written, C.Lines, "\n");
    DoorInfo = {};
    DoorInfo.LockedRate = 1;
    EXPECT_EQ(ReadNamed(C.Path), "");
    EXPECT_EQ(DoorInfo.UserName.Str(), C.Caller);
    EXPECT_EQ(DoorInfo.LockedRate, 0);
  }
  // The node comes from the drop file.
  WriteLines("DOOR.SYS", DoorSys("Ann Door"));
  std::filesystem::remove(Dir / "node1/chain.txt");
  ReadNamed("node1");
  EXPECT_EQ(DoorInfo.NodeNumber, 7);
}

TEST_F(DropFileTest, ANamedDropFileThatDoesNotSayWhichFileToReadIsAStartupError) {
  struct Case {
    std::vector<const char*> Written;
    const char* Path;
    const char* Message;  // how it ends
  };
  const Case Cases[] = {
      {{"DOOR.SYS", "chain.txt", "Door.Sys"}, "node1",
       "ERROR: More than one drop file in 'node1' (CHAIN.TXT, DOOR.SYS): name the one to read!"},
      {{"DORINFO1.DEF", "DORINFO2.DEF"}, "node1",
       "ERROR: More than one drop file in 'node1' (DORINFO1.DEF, DORINFO2.DEF): name the one to read!"},
      {{"notes.txt"}, "node1",
       "ERROR: No drop file (DOOR.SYS, PCBOARD.SYS, SFDOORS.DAT, DORINFO?.DEF, CALLINFO.BBS, TRIBBS.SYS, "
       "CHAIN.TXT, DOOR32.SYS) in 'node1'!"},
      {{"notes.txt"}, "node1/notes.txt",
       "ERROR: 'notes.txt' is not the name of a drop file (DOOR.SYS, PCBOARD.SYS, SFDOORS.DAT, DORINFO?.DEF, "
       "CALLINFO.BBS, TRIBBS.SYS, CHAIN.TXT, DOOR32.SYS)!"},
      {{}, "node1/DOOR.SYS", "/node1/DOOR.SYS not found!"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    std::filesystem::remove_all(Dir / "node1");
    std::filesystem::create_directory(Dir / "node1");
    for (const char* Name : C.Written) WriteLines(Name, DoorSys("Ann Door"));
    const std::string Message = ReadNamed(C.Path);
    EXPECT_TRUE(Message.starts_with("ERROR: ") && Message.ends_with(C.Message)) << Message;
  }
}

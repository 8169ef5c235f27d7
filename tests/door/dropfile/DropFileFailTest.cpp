/*
 * Makes each drop file reader fail in a temporary node1 directory and checks how the door ends. A
 * table row supplies the files, the reader to call and the expected message; the loop prepares a
 * fresh directory, record and screen, runs the reader and expects it to leave by throwing
 * ProgramEnd with code 0. Afterwards it looks at what the failure left behind: the screen line,
 * the bells, the cursor, the open descriptors and, for marked rows, the door record. A second test
 * covers only how the path is written in the message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/dropfile/DropFile.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "support/DropFixture.h"
#include "support/ScreenText.h"

namespace fs = std::filesystem;

namespace {
// The walk over the directory holds a descriptor of its own, which is counted too. That does not
// disturb a comparison of two results, as both include it.
int OpenDescriptors() {
  int N = 0;
  for ([[maybe_unused]] const auto& E : fs::directory_iterator("/proc/self/fd")) ++N;
  return N;
}

// Builds a blank PCBOARD.SYS with the user's record number at offsets 23 and 24, low byte first: 1
// is stored as 01 00, -1 as FF FF and 32767 as FF 7F.
std::string PcBoard(int16_t UserRecord, std::size_t Bytes = 128) {
  std::string R(Bytes, ' ');
  // Keeps both writes inside the string when a shorter record is asked for.
  if (Bytes > 24) {
    R[23] = static_cast<char>(UserRecord & 0xFF);
    R[24] = static_cast<char>((UserRecord >> 8) & 0xFF);
  }
  return R;
}

// Line numbers count from 1 and must not exceed Count, because the index is not checked. The
// filler "1" is valid both as text and as an integer, so in a bad-number case only the line that
// was set can make the reader fail.
std::vector<std::string> Filled(std::size_t Count, std::vector<std::pair<int, std::string>> Set) {
  std::vector<std::string> Lines(Count, "1");
  for (const auto& [Line, Text] : Set) Lines[static_cast<std::size_t>(Line - 1)] = Text;
  return Lines;
}

// One failure: Setup creates the files, Reader is then called, and Message is the text expected
// after the leading \xFE, with {DIR} standing for the node directory.
struct DropFailCase {
  const char* What;
  std::function<void()> Setup;
  void (*Reader)();
  std::string Message;
  bool RecordUntouched = false;  // the reader stores nothing before it fails
};
}  // namespace

TEST_F(DropFileTest, FailuresShowTheMessageAndEndWithZero) {
  auto Lines = [this](const char* Name, std::vector<std::string> L) {
    // Name and L are captured by value, since the closure is run from the table long after the
    // arguments of this call are gone.
    return [this, Name, L] { WriteLines(Name, L); };
  };
  auto Bytes = [this](std::vector<std::pair<std::string, std::string>> Files) {
    // The file list is copied for the same reason; a reference would dangle by the time Setup
    // runs.
    return [this, Files] {
      for (const auto& [Name, Data] : Files) Write(Name, Data);
    };
  };
  auto None = [] {};
  // Two USERS records of 400 bytes each. Record numbers start at 1, so 1 and 2 exist, while 0, -1,
  // 3 and 32767 must fail.
  const std::string Users2(800, ' ');

  // In the last row 900 bytes hold two whole records and 100 bytes of a third. Record 3 starts at
  // offset 800 and is incomplete, so it must be refused although its first bytes exist.
  const DropFailCase Cases[] = {
      // Missing files, one per reader.
      {"DOOR.SYS missing", None, ReadDoorSys, "ERROR: {DIR}door.sys not found!"},
      {"DORINFO1.DEF missing", None, ReadDorInfoDef, "ERROR: {DIR}dorinfo1.def not found!"},
      {"CALLINFO.BBS missing", None, ReadCallInfoBbs, "ERROR: {DIR}callinfo.bbs not found!"},
      {"SFDOORS.DAT missing", None, ReadSfDoorsDat, "ERROR: {DIR}sfdoors.dat not found!"},
      {"PCBOARD.SYS missing", Bytes({{"USERS", Users2}}), ReadPcBoardSys, "ERROR: {DIR}pcboard.sys not found!",
       true},
      {"USERS missing", Bytes({{"PCBOARD.SYS", PcBoard(1)}}), ReadPcBoardSys, "ERROR: {DIR}USERS not found!", true},
      {"CHAIN.TXT missing", None, ReadChainTxt, "ERROR: {DIR}CHAIN.TXT not found!"},
      {"TRIBBS.SYS missing", None, ReadTriBbsSys, "ERROR: {DIR}tribbs.sys not found!"},
      {"DOOR32.SYS missing", None, ReadDoor32Sys, "ERROR: {DIR}door32.sys not found!"},
      // Read-only files count as absent, also for root.
      {"DOOR.SYS read-only",
       [this] {
         WriteLines("DOOR.SYS", Filled(38, {}));
         chmod((Dir / "node1/DOOR.SYS").c_str(), 0444);
       },
       ReadDoorSys, "ERROR: {DIR}DOOR.SYS not found!"},
      {"USERS read-only",
       [this] {
         Write("PCBOARD.SYS", PcBoard(1));
         Write("USERS", std::string(400, ' '));
         chmod((Dir / "node1/USERS").c_str(), 0444);
       },
       ReadPcBoardSys, "ERROR: {DIR}USERS not found!", true},
      // The reader tests one case of the name and opens another; both find the newest
      // of the entries that differ only in case, so the one opened is the one tested,
      // and the message names the one found.
      {"TRIBBS.SYS newest of two an unopenable directory",
       [this] {
         WriteLines("tribbs.sys", Filled(19, {}));
         fs::create_directory(Dir / "node1/TRIBBS.SYS");
         // Ageing the plain file makes the directory clearly the newest entry, whatever the
         // resolution of the file times.
         Dir.Age("node1/tribbs.sys", 60);
       },
       ReadTriBbsSys, "ERROR: {DIR}TRIBBS.SYS not found!"},
      {"users newest of two read-only",
       [this] {
         Write("PCBOARD.SYS", PcBoard(1));
         Write("USERS", std::string(400, ' '));
         Write("users", std::string(400, ' '));
         chmod((Dir / "node1/users").c_str(), 0444);
         // With USERS aged, the read-only users is the one found; the writable USERS beside it
         // must not be used in its place.
         Dir.Age("node1/USERS", 60);
       },
       ReadPcBoardSys, "ERROR: {DIR}users not found!", true},
      // A line read as an integer that holds none.
      {"DOOR.SYS rate", Lines("DOOR.SYS", Filled(38, {{1, "COM1:"}, {2, "fast"}})), ReadDoorSys,
       "ERROR: Could not read from file: {DIR}DOOR.SYS"},
      {"DOOR.SYS security", Lines("DOOR.SYS", Filled(38, {{1, "COM1:"}, {15, "high"}})), ReadDoorSys,
       "ERROR: Could not read from file: {DIR}DOOR.SYS"},
      {"DOOR.SYS minutes beyond 32 bits", Lines("DOOR.SYS", Filled(38, {{1, "COM1:"}, {19, "2147483648"}})),
       ReadDoorSys, "ERROR: Could not read from file: {DIR}DOOR.SYS"},
      {"DORINFO1.DEF rate with a comma", Lines("DORINFO1.DEF", Filled(12, {{5, "19200,N,8,1"}})), ReadDorInfoDef,
       "ERROR reading from file: {DIR}DORINFO1.DEF"},
      {"CALLINFO.BBS node", Lines("CALLINFO.BBS", Filled(35, {{35, "two"}})), ReadCallInfoBbs,
       "ERROR reading from file: {DIR}CALLINFO.BBS!"},
      {"SFDOORS.DAT port", Lines("SFDOORS.DAT", Filled(24, {{6, "COM2"}})), ReadSfDoorsDat,
       "ERROR reading from file: {DIR}SFDOORS.DAT!"},
      {"CHAIN.TXT port", Lines("CHAIN.TXT", Filled(21, {{21, "COM1"}})), ReadChainTxt,
       "ERROR reading from file: {DIR}CHAIN.TXT!"},
      {"TRIBBS.SYS rate", Lines("TRIBBS.SYS", Filled(19, {{13, "57600bps"}})), ReadTriBbsSys,
       "ERROR reading from file: {DIR}TRIBBS.SYS!"},
      {"DOOR32.SYS comm type", Lines("DOOR32.SYS", Filled(11, {{1, "telnet"}})), ReadDoor32Sys,
       "ERROR reading from file: {DIR}DOOR32.SYS!"},
      // A remote caller's handle that is not open here, and no line named for COM1: the
      // caller is out of reach.
      {"DOOR32.SYS socket not open", Lines("DOOR32.SYS", Filled(11, {{1, "2"}, {2, "1000"}})), ReadDoor32Sys,
       "ERROR: DOOR32.SYS names socket 1000, which is not open in this process!"},
      {"DOOR32.SYS socket -1", Lines("DOOR32.SYS", Filled(11, {{1, "2"}, {2, "-1"}})), ReadDoor32Sys,
       "ERROR: DOOR32.SYS names socket -1, which is not open in this process!"},
      {"DOOR32.SYS serial handle not open", Lines("DOOR32.SYS", Filled(11, {{1, "1"}, {2, "999"}})), ReadDoor32Sys,
       "ERROR: DOOR32.SYS names handle 999, which is not open in this process!"},
      // A device error after the open: reading a process's own memory at offset 0
      // fails in the kernel.
      {"DOOR.SYS device error", [this] { fs::create_symlink("/proc/self/mem", Dir / "node1/DOOR.SYS"); },
       ReadDoorSys, "ERROR: Could not read from file: {DIR}DOOR.SYS"},
      // Records.
      {"PCBOARD.SYS of 127 bytes", Bytes({{"PCBOARD.SYS", PcBoard(1, 127)}, {"USERS", Users2}}), ReadPcBoardSys,
       "ERROR reading from file: {DIR}PCBOARD.SYS!", true},
      {"record number 0", Bytes({{"PCBOARD.SYS", PcBoard(0)}, {"USERS", Users2}}), ReadPcBoardSys,
       "ERROR reading from file: {DIR}USERS!", true},
      {"record number -1", Bytes({{"PCBOARD.SYS", PcBoard(-1)}, {"USERS", Users2}}), ReadPcBoardSys,
       "ERROR reading from file: {DIR}USERS!", true},
      {"record number past the end", Bytes({{"PCBOARD.SYS", PcBoard(3)}, {"USERS", Users2}}), ReadPcBoardSys,
       "ERROR reading from file: {DIR}USERS!", true},
      {"record number 32767", Bytes({{"PCBOARD.SYS", PcBoard(32767)}, {"USERS", Users2}}), ReadPcBoardSys,
       "ERROR reading from file: {DIR}USERS!", true},
      {"USERS not a multiple of 400", Bytes({{"PCBOARD.SYS", PcBoard(3)}, {"USERS", std::string(900, ' ')}}),
       ReadPcBoardSys, "ERROR reading from file: {DIR}USERS!", true},
  };

  for (const DropFailCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // Starts each case without the files of the one before, which could otherwise satisfy a
    // "missing" case. For the link to /proc/self/mem only the link is removed, not its target.
    fs::remove_all(Dir / "node1");
    fs::create_directory(Dir / "node1");
    C.Setup();
    // DoorInfo is shared by all the readers, so it is reset here; the RecordUntouched check below
    // compares against this same start state.
    DoorInfo = StartRecord();
    TextAttr = 7;
    ConsoleSetWindow(1, 1, 80, 25);
    // Leftover text from the previous case would otherwise show up in the line compared below.
    ConsoleClearWindow();
    // The message goes where the cursor stands.
    ConsoleGotoXY(3, 2);
    // The bell count runs on from case to case, so only its difference across the reader call is
    // meaningful.
    const uint32_t Bells = ConsoleBellCount();
    const int Descriptors = OpenDescriptors();
    try {
      C.Reader();
      // A reader that returns normally has missed the failure, and the door would carry on with an
      // incomplete record.
      ADD_FAILURE() << "the reader returned";
    } catch (const ProgramEnd& End) {
      EXPECT_EQ(End.Code, 0);
    }
    // The file as the door looked for it: its full path, as given or found.
    std::string Message = C.Message;
    // The messages about an unopened socket or handle contain no path, hence the test for npos.
    // The 5 is the length of "{DIR}".
    if (const std::size_t At = Message.find("{DIR}"); At != std::string::npos) Message.replace(At, 5, Dir / "node1/");
    const std::string Shown = "\xFE " + Message;
    // The cursor stood in column 3 of a cleared line, so two blanks come before the message.
    EXPECT_EQ(ScreenLine(2), "  " + Shown);
    EXPECT_EQ(ConsoleBellCount() - Bells, 2u);
    // CR LF ended the line.
    EXPECT_EQ(ConsoleWhereX(), 1);
    // The message began in row 2, so the line end leaves the cursor in row 3.
    EXPECT_EQ(ConsoleWhereY(), 3);
    // The reader leaves by an exception, so it has to close its files before or while that passes
    // through.
    EXPECT_EQ(OpenDescriptors(), Descriptors) << "a file was left open";
    // Checked only for marked rows; the other readers may have stored some fields before reaching
    // the bad line.
    if (C.RecordUntouched) ExpectDoorInfo(StartRecord());
  }
}

TEST_F(DropFileTest, MessageShowsThePathAsTheDoorLookedForIt) {
  // Not upper-cased with a backslash, which on Linux names another file: the full path,
  // a directory in the case it was found in, the name as the reader tried it.
  const struct {
    // The path as the door is given it. Backslashes come out as slashes, a relative path is
    // completed with the test's directory, NODE1 is shown as the existing node1, and the bytes
    // \x81 and \xE9 stay as they are.
    std::string DropFilePath;
    std::string Shown;
  } Cases[] = {
      {"bbs\x81node\xE9z\\", "\xFE ERROR: " + Dir.Path + "/bbs\x81node\xE9z/door.sys not found!"},
      {"NODE1\\", "\xFE ERROR: " + Dir.Path + "/node1/door.sys not found!"},
      {Dir / "node1/", "\xFE ERROR: " + Dir.Path + "/node1/door.sys not found!"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.DropFilePath);
    // Only the path changes between these cases; the rest of DoorInfo is left as it was.
    DoorInfo.DropFilePath = C.DropFilePath;
    ConsoleSetWindow(1, 1, 80, 25);
    // The message is expected in row 1 this time, because the cursor is not moved after the window
    // is cleared.
    ConsoleClearWindow();
    EXPECT_THROW(ReadDoorSys(), ProgramEnd);
    EXPECT_EQ(ScreenLine(1), C.Shown);
  }
}

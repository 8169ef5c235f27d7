// SPDX-License-Identifier: MIT
// The wall with a remote caller on COM1, started from a DOOR.SYS drop file: the probe
// picks the title, the drop file's security level meets the gate, and a dropped
// carrier after adding an entry leaves the wall file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/Process.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/Wall.h"

namespace {
class WallRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Enter();
    std::filesystem::create_directory(Dir / "node1");
    Dir.Write("door.cfg", "GAP\r\nnode1\r\n\r\n\r\n0\r\n");
    Dir.Write("title.ans", "ANSI TITLE\r\n");
    Dir.Write("title.asc", "PLAIN TITLE\r\n");
    AttachMemoryLine(1, Line);
    SetCommandLine({"door.cfg"});
  }

  // A DOOR.SYS for a caller on COM1 at 2400 bits per second.
  void WriteDoorSys(int SecurityLevel) {
    // Lines the reader passes over hold text, as a BBS would write them.
    std::vector<std::string> Lines(38, "skip me, 12");
    Lines[0] = "COM1:";
    Lines[1] = "2400";
    Lines[3] = "1";
    Lines[9] = "Remote Caller";
    Lines[14] = std::to_string(SecurityLevel);
    Lines[18] = "60";
    Lines[19] = "GR";
    std::string Bytes;
    for (const std::string& L : Lines) Bytes += L + "\r\n";
    Dir.Write("node1/DOOR.SYS", Bytes);
  }

  int Run() {
    try {
      WallMain();
    } catch (const ProgramEnd& End) {
      RunServicePasses(4);
      return End.Code;
    }
    ADD_FAILURE() << "WallMain returned";
    return -1;
  }

  TempDir Dir;
  MemoryLine Line;
};

// The terminal's answer to the cursor-position request, a moment after it.
void AnswerTheProbe(MemoryLine& Line) {
  FakeClockAfterMs(500, [&Line] { MemoryLineQueue(Line, "\x1b[1;1R"); });
}
}  // namespace

struct RemoteGateCase {
  // Shown as the case name in test output.
  friend void PrintTo(const RemoteGateCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  int Level;
  bool AnswersProbe;
  bool Admitted;
  const char* Title;
};

class WallRemoteGate : public WallRemote, public ::testing::WithParamInterface<RemoteGateCase> {};

INSTANTIATE_TEST_SUITE_P(Callers, WallRemoteGate,
                         ::testing::Values(RemoteGateCase{"level 9 with ANSI", 9, true, false, "ANSI TITLE"},
                                           RemoteGateCase{"level 9 without ANSI", 9, false, false, "PLAIN TITLE"},
                                           RemoteGateCase{"level 10 with ANSI", 10, true, true, "ANSI TITLE"},
                                           RemoteGateCase{"level 10 without ANSI", 10, false, true, "PLAIN TITLE"}),
                         CaseName<RemoteGateCase>);

TEST_P(WallRemoteGate, ProbeChoosesTheTitleAndTheDropFilesLevelMeetsTheGate) {
  const RemoteGateCase& C = GetParam();
  Dir.Write("qvane.cfg", "9\r\n11\r\n13\r\n10\r\ntitle.ans\r\ntitle.asc\r\n");
  WriteDoorSys(C.Level);
  if (C.AnswersProbe) AnswerTheProbe(Line);
  // An admitted caller quits at the menu.
  FakeClockAfterMs(StepGapMs, [this] { MemoryLineQueue(Line, "Q"); });
  ASSERT_EQ(Run(), 0);
  const std::string& Sent = MemoryLineSent(Line);
  EXPECT_NE(Sent.find(C.Title), std::string::npos) << ScreenShot::Take().Text();
  EXPECT_EQ(Sent.find(C.AnswersProbe ? "PLAIN TITLE" : "ANSI TITLE"), std::string::npos);
  EXPECT_NE(Sent.find("Quorvane 6.0"), std::string::npos);
  EXPECT_EQ(Sent.find("(A)dd to Wall. ") != std::string::npos, C.Admitted);
}

TEST_F(WallRemote, CarrierLostAfterConfirmingKeepsTheEntry) {
  const std::string Wall = WallBytes(NumberedEntries(1, 20));
  Dir.Write("Wall.dat", Wall);
  WriteDoorSys(10);
  AnswerTheProbe(Line);
  FakeClockAfterMs(StepGapMs, [this] {
    MemoryLineQueue(Line,
                    "A"
                    "Lost on the line\r\r\r\r\r"
                    "Y");
    // Hung up while the credits pause; the menu's next key finds the carrier gone.
    FakeClockAfterMs(1000, [this] { MemoryLineSetCarrier(Line, false); });
  });
  ASSERT_EQ(Run(), 0);
  const std::string& Sent = MemoryLineSent(Line);
  EXPECT_NE(Sent.find("Your mark is on the wall."), std::string::npos);
  EXPECT_NE(Sent.find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
  // Saved when confirmed, before the caller was told so.
  auto Kept = NumberedEntries(2, 20);
  Kept.push_back({"Lost on the line", "", "", "", "", "Remote Caller"});
  EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(Kept));
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
}

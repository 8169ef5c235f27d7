// SPDX-License-Identifier: MIT
// The visit log's line: every way a visit can end names itself once, with who called,
// for how long and what became of the entries. The file and syslog ends of the log are
// tried with the binary in VisitLogEndToEndTest.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/pc/Keyboard.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/Wall.h"

namespace {
struct EndingCase {
  friend void PrintTo(const EndingCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  const char* QvaneCfg;  // nullptr: none
  const char* ConfigName;
  const char* MinutesAllowed;  // DOOR.SYS line 19
  // What happens 30 s into the visit, at the menu, against the caller's line.
  std::function<void(MemoryLine&)> AtTheMenu;
  const char* Expected;  // the log line
};

// The caller adds one entry, and Then follows during the credits pause after it.
std::function<void(MemoryLine&)> AddOneThen(std::function<void(MemoryLine&)> Then) {
  return [Then](MemoryLine& Line) {
    MemoryLineQueue(Line, "AKilroy was here\r\r\r\r\rY");
    FakeClockAfterMs(1000, [&Line, Then] { Then(Line); });
  };
}

const EndingCase Cases[] = {
    {"quit after adding", nullptr, "door.cfg", "60", AddOneThen([](MemoryLine& L) { MemoryLineQueue(L, "Q"); }),
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=1 saved=1 exit=0 end="quit")"},
    {"carrier lost after adding", nullptr, "door.cfg", "60",
     AddOneThen([](MemoryLine& L) { MemoryLineSetCarrier(L, false); }),
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=1 saved=1 exit=0 end="carrier lost")"},
    {"turned away", "9\r\n11\r\n13\r\n200\r\n", "door.cfg", "60", nullptr,
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=0 saved=0 exit=0 )"
     R"(end="turned away: security level 100 below 200")"},
    // Three periods of more than a minute without a key.
    {"inactivity", nullptr, "door.cfg", "60", [](MemoryLine&) {},
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=3 added=0 saved=0 exit=0 end="inactivity")"},
    {"time used up", nullptr, "door.cfg", "1", [](MemoryLine&) {},
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=1 added=0 saved=0 exit=0 end="time used up")"},
    {"sysop's F9", nullptr, "door.cfg", "60", [](MemoryLine&) { KeyboardPushExtended(ScanF9); },
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=0 saved=0 exit=0 end="sysop's F9")"},
    {"SIGTERM", nullptr, "door.cfg", "60", [](MemoryLine&) { RequestTerminate(); },
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=0 saved=0 exit=0 end="signal SIGTERM")"},
    {"Ctrl-Break", nullptr, "door.cfg", "60", [](MemoryLine&) { RequestBreak(); },
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=0 saved=0 exit=255 end="Ctrl-Break")"},
    {"fatal I/O error", "9\r\nnine\r\n", "door.cfg", "60", nullptr,
     R"(node=3 caller="Remote Caller" line="COM1 test" minutes=0 added=0 saved=0 exit=106 )"
     R"(end="fatal I/O error: 106 on {DIR}/qvane.cfg")"},
    // Nothing is known of the caller yet.
    {"start-up error", nullptr, "nosuch.cfg", "60", nullptr,
     R"(node=- caller="" line="" minutes=0 added=0 saved=0 exit=0 )"
     R"(end="start-up error: ERROR: Unable to open file 'nosuch.cfg'!")"},
};

class VisitLogEnding : public ::testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override {
    Dir.Enter();
    std::filesystem::create_directory(Dir / "node1");
    Dir.Write("door.cfg", "GAP\r\nnode1\r\n\r\n\r\n0\r\n");
    std::vector<std::string> Lines(38, "0");
    Lines[0] = "COM1:";
    Lines[1] = "2400";
    Lines[3] = "3";
    Lines[9] = "Remote Caller";
    Lines[14] = "100";
    Lines[18] = GetParam().MinutesAllowed;
    Lines[19] = "GR";
    std::string Bytes;
    for (const std::string& L : Lines) Bytes += L + "\r\n";
    Dir.Write("node1/DOOR.SYS", Bytes);
    AttachMemoryLine(1, Line);
  }
  TempDir Dir;
  MemoryLine Line;
};

INSTANTIATE_TEST_SUITE_P(Ends, VisitLogEnding, ::testing::ValuesIn(Cases), CaseName<EndingCase>);
}  // namespace

TEST_P(VisitLogEnding, TheLineSaysWhoAndHowItEnded) {
  const EndingCase& C = GetParam();
  if (C.QvaneCfg != nullptr) Dir.Write("qvane.cfg", C.QvaneCfg);
  SetCommandLine({C.ConfigName});
  FakeClockAfterMs(500, [this] { MemoryLineQueue(Line, "\x1b[1;1R"); });
  if (C.AtTheMenu) FakeClockAfterMs(StepGapMs, [this, &C] { C.AtTheMenu(Line); });
  const int Code = RunProgram(WallMain);
  EXPECT_EQ(Code, LastProgramEnd().Code);
  // The file a fatal error names is the one in the test's directory.
  std::string Expected = C.Expected;
  if (const std::size_t At = Expected.find("{DIR}"); At != std::string::npos) Expected.replace(At, 5, Dir.Path);
  EXPECT_EQ(VisitLogLine(Visit, LastProgramEnd(), "COM1 test"), Expected);
}

TEST(VisitLogLine, NamesAreShownAsTheCallerSeesThemAndCannotBreakTheLine) {
  VisitRecord R;
  R.CallerKnown = true;
  R.Caller = "J\x94rg \"The \\ Box\" \xC4\xC4\n";
  R.Node = 12;
  const ProgramEnd End{0, EndReason::Quit, {}};
  EXPECT_EQ(VisitLogLine(R, End, "local"),
            "node=12 caller=\"J\u00F6rg \\\"The \\\\ Box\\\" \u2500\u2500\u25D9\" line=\"local\" minutes=0 added=0 "
            "saved=0 exit=0 end=\"quit\"");
}

/*
 * Runs the whole of start-up in-process and judges it by what it leaves behind: the exit code, the
 * rows on the screen, the global DoorInfo and the hooked ExitProc. A start-up test writes its
 * files into a temporary directory, sets the command line and queues the keys, and only then calls
 * RunStartup, because start-up reads all of these as it goes. DoorInfo and ExitProc outlive a run,
 * so loops that start the door repeatedly reset what they depend on. The later tests drive
 * RunProgram instead, to see how an ending passes through the exit handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/machine/Screen.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/Startup.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "support/ScreenText.h"
#include "support/TempDir.h"

namespace {
// Negative, so it cannot be confused with the exit codes expected here: 0, 101 and 255.
constexpr int Returned = -1;

// Turns the ProgramEnd exception into its exit code. Nothing is cleaned up here, so the state
// ExpectShutDown looks for must already be in place when the exception arrives. Exceptions of
// other types pass through and fail the test.
int RunStartup() {
  try {
    DoorStartup();
    return Returned;
  } catch (const ProgramEnd& End) {
    return End.Code;
  }
}

// Queues the keys ahead of the question that reads them; an answer needs its closing \r. The cast
// keeps characters above 0x7F from turning negative.
void TypeKeys(const std::string& Keys) {
  for (char C : Keys) KeyboardPushKey(static_cast<uint8_t>(C));
}

class Startup : public ::testing::Test {
 protected:
  // Configurations and drop files are named relatively ("door.cfg", "."), so the test has to be in
  // its own directory before start-up looks for them.
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};

// The exit handler ran: the status rows are blank and the cursor is at row 24, column 1.
void ExpectShutDown() {
  EXPECT_EQ(ScreenLine(24), "");
  EXPECT_EQ(ScreenLine(25), "");
  int Column = 0, Row = 0;
  GetHardwareCursor(Column, Row);
  EXPECT_EQ(Column, 1);
  EXPECT_EQ(Row, 24);
  // The handler is also unhooked, so a second ending cannot run it again.
  EXPECT_EQ(ExitProc, nullptr);
}

// Message is the row's text after the "\xFE " mark. It may contain {CWD}, which the test replaces
// because the temporary directory is known only at run time.
struct FailCase {
  const char* Name;
  std::vector<std::string> Params;
  const char* Config;  // nullptr: no configuration file is written
  const char* Message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailCase.
void PrintTo(const FailCase& C, std::ostream* Out) { *Out << C.Name; }

class StartupFailure : public Startup, public ::testing::WithParamInterface<FailCase> {};
}  // namespace

TEST_P(StartupFailure, IsShownAndEndsWithZero) {
  const FailCase& C = GetParam();
  SetCommandLine(C.Params);
  if (C.Config != nullptr) Dir.Write("door.cfg", C.Config);
  EXPECT_EQ(RunStartup(), 0);
  // A drop file is named by its full path, as the door looked for it.
  std::string Message = C.Message;
  // 5 is the length of "{CWD}"; only the first occurrence is replaced.
  if (const std::size_t At = Message.find("{CWD}"); At != std::string::npos) Message.replace(At, 5, Dir.Path);
  EXPECT_EQ(ScreenLine(1), std::string("\xFE ") + Message);
  EXPECT_EQ(ConsoleBellCount(), 2u);
  ExpectShutDown();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FailCase{"NoParameter", {}, nullptr, "ERROR: Config file name not specified on command line!"},
        FailCase{"UnopenableFile", {"missing.cfg"}, nullptr, "ERROR: Unable to open file 'missing.cfg'!"},
        FailCase{"Line5NotANumber", {"door.cfg"}, "GAP\r\n.\r\n\r\n\r\nfast\r\n",
                 "Error in configuration file 'door.cfg'!"},
        FailCase{"KeywordWithTrailingBlank", {"door.cfg"}, "GAP \r\n.\r\n",
                 "Error in configuration--invalid BBS type 'GAP '!"},
        FailCase{"KeywordUpperCased", {"door.cfg"}, "qbbs\r\n.\r\n", "Error in configuration--invalid BBS type 'QBBS'!"},
        FailCase{"DropFileDirectoryGetsBackslash", {"door.cfg"}, "gap\r\nnodes/n1\r\n",
                 "ERROR: {CWD}/nodes/n1/door.sys not found!"},
        FailCase{"BackslashKept", {"door.cfg"}, "gap\r\nc:\\bbs\\\r\n", "ERROR: {CWD}/c:/bbs/door.sys not found!"},
        FailCase{"EmptyDirectoryIsRoot", {"door.cfg"}, "gap\r\n\r\n", "ERROR: /door.sys not found!"}),
    [](const ::testing::TestParamInfo<FailCase>& Info) { return std::string(Info.param.Name); });

TEST_F(Startup, LocalLogonInEitherCase) {
  for (const char* Flag : {"/L", "/l"}) {
    SCOPED_TRACE(Flag);
    // A successful start-up leaves DoorShutdown hooked and DoorInfo filled. Both are reset so that
    // the "/l" pass cannot succeed on what "/L" left.
    ExitProc = nullptr;
    DoorInfo = {};
    // A keyword that names no BBS type: with /L it is never looked at.
    Dir.Write("door.cfg", "NOSUCH\r\nC:\\BBS\r\n");
    SetCommandLine({"door.cfg", Flag});
    TypeKeys("John Q Public\r");
    ASSERT_EQ(RunStartup(), Returned);
    EXPECT_EQ(DoorInfo.UserName.View(), "John Q Public");
    EXPECT_EQ(DoorInfo.FirstName.View(), "John");
    EXPECT_EQ(DoorInfo.DropFilePath.View(), "C:\\BBS");  // no backslash added
    EXPECT_EQ(DoorInfo.BaudRate, 0);
    EXPECT_EQ(DoorInfo.NonStdIrq, 0);
    EXPECT_EQ(DoorInfo.MinutesAllowed, 60);
    EXPECT_EQ(DoorInfo.SecurityLevel, 0);
    EXPECT_TRUE(DoorInfo.AnsiEnabled);
    // Ready: rows 1-23 are the text window, cleared, in light grey on black.
    int X1, Y1, X2, Y2;
    ConsoleGetWindow(X1, Y1, X2, Y2);
    EXPECT_EQ(std::vector<int>({X1, Y1, X2, Y2}), std::vector<int>({1, 1, 80, 23}));
    EXPECT_EQ(TextAttr, 7);
    EXPECT_EQ(ScreenLine(1), "");
    EXPECT_EQ(ExitProc, DoorShutdown);
  }
}

TEST_F(Startup, LocalLogonAsksAgainAfterAnEmptyAnswer) {
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  SetCommandLine({"door.cfg", "/L"});
  // Answers only the first question, with an empty name; the second answer comes from the timed
  // step below.
  TypeKeys("\r");
  std::vector<std::string> Rows;
  // While the second question waits, the dialogue stands on the screen.
  FakeClockAfterMs(500, [&] {
    // The rows are copied before the name is typed, because a finished start-up clears the text
    // window.
    for (int Row = 1; Row <= 3; ++Row) Rows.push_back(ScreenLine(Row));
    TypeKeys(" Cher\r");
  });
  ASSERT_EQ(RunStartup(), Returned);
  EXPECT_EQ(Rows, std::vector<std::string>({"\xFE Local Logon", "\xFE Please enter your name:",
                                            "\xFE Please enter your name:"}));
  EXPECT_EQ(DoorInfo.UserName.View(), " Cher");
  EXPECT_EQ(DoorInfo.FirstName.View(), "");  // a leading blank leaves no first name
}

TEST_F(Startup, LocalLogonWithoutKeyboardEndsWithAMessage) {
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  SetCommandLine({"door.cfg", "/L"});
  // With no keyboard the name can never arrive, so start-up has to end rather than wait.
  SetKeyboardAttached(false);
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(ScreenLine(1), "\xFE Local Logon");
  EXPECT_NE(ScreenLine(2).find("keyboard"), std::string::npos);
  ExpectShutDown();
}

TEST_F(Startup, ShortConfigurationIsAccepted) {
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  SetCommandLine({"door.cfg", "/L"});
  TypeKeys("Ann\r");
  ASSERT_EQ(RunStartup(), Returned);
  EXPECT_EQ(DoorInfo.ConfigLine3.View(), "");
  EXPECT_EQ(DoorInfo.ConfigLine4.View(), "");
  EXPECT_EQ(DoorInfo.LockedRate, 0);
}

TEST_F(Startup, ConfigurationFieldsAndHexadecimalRate) {
  Dir.Write("door.cfg", "GAP\r\n/bbs\r\nthree\r\nfour\r\n  $4B00 baud\r\nignored\r\n");
  SetCommandLine({"door.cfg", "/L"});
  TypeKeys("Ann\r");
  ASSERT_EQ(RunStartup(), Returned);
  EXPECT_EQ(DoorInfo.ConfigLine3.View(), "three");
  EXPECT_EQ(DoorInfo.ConfigLine4.View(), "four");
  EXPECT_EQ(DoorInfo.LockedRate, 19200);
}

namespace {
// A DOOR.SYS for a local caller (port 0), 38 lines.
std::string LocalDoorSys() {
  std::string S = "COM0:\r\n2400\r\n8\r\n1\r\n";
  for (int Line = 5; Line <= 9; ++Line) S += "x\r\n";
  S += "Jane Doe\r\nTown\r\n555\r\nx\r\nx\r\n100\r\nx\r\nx\r\nx\r\n30\r\nGR\r\n";
  for (int Line = 21; Line <= 38; ++Line) S += "x\r\n";
  return S;
}
}  // namespace

class InvalidIrq : public Startup, public ::testing::WithParamInterface<const char*> {};

TEST_P(InvalidIrq, IsCheckedAfterTheDropFile) {
  Dir.Write("DOOR.SYS", LocalDoorSys());
  // The locked rate is there to show the order: its message takes row 1, and the IRQ error follows
  // on row 2.
  Dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n19200\r\n");
  SetCommandLine({"door.cfg", GetParam()});
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(DoorInfo.UserName.View(), "Jane Doe");  // the drop file was read first
  EXPECT_EQ(ScreenLine(1), "\xFE Serial port locked at: 19200");
  EXPECT_EQ(ScreenLine(2), "\xFE ERROR: Invalid Nonstandard IRQ!");
  ExpectShutDown();
}

// The values just outside the range: 15 is still accepted in NonstandardIrqParameter.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidIrq, ::testing::Values("16", "-1"));

TEST_F(Startup, NonstandardIrqParameter) {
  Dir.Write("DOOR.SYS", LocalDoorSys());
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  struct {
    // Text that is no number is not an error but leaves 0, and $A is read as hexadecimal 10.
    const char* Param;
    int16_t Irq;
  } Cases[] = {{"5", 5}, {"15", 15}, {"abc", 0}, {"$A", 10}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Param);
    ExitProc = nullptr;
    DoorInfo = {};
    SetCommandLine({"door.cfg", C.Param});
    ASSERT_EQ(RunStartup(), Returned);
    EXPECT_EQ(DoorInfo.NonStdIrq, C.Irq);
    // Without /L the directory "." gets its backslash; a local logon leaves the path as
    // configured.
    EXPECT_EQ(DoorInfo.DropFilePath.View(), ".\\");
  }
}

TEST_F(Startup, StartTimeIsStamped) {
  // The 99 hundredths must be dropped, not rounded up to second 31.
  FakeClockSetTime(23, 58, 30, 99);
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  SetCommandLine({"door.cfg", "/L"});
  TypeKeys("Ann\r");
  ASSERT_EQ(RunStartup(), Returned);
  // A block-scope extern names a member of the enclosing namespace, so this test has to stay
  // outside the anonymous one to reach the global variables.
  extern int16_t StartHour, StartMinute, StartSecond;
  EXPECT_EQ(StartHour, 23);
  EXPECT_EQ(StartMinute, 58);
  EXPECT_EQ(StartSecond, 30);
}

namespace {
// ExitProc is a plain function pointer and cannot carry captures, so the count is kept at
// namespace scope.
int ShutdownRuns = 0;
void CountingHandler() { ++ShutdownRuns; }
}  // namespace

TEST(ExitHandling, HandlerRunsOnceAndFatalErrorReportsAfterIt) {
  ShutdownRuns = 0;
  ExitProc = CountingHandler;
  int Code = RunProgram([] { FatalIoError(101, "/srv/bbs/Wall.dat"); });
  EXPECT_EQ(Code, 101);
  EXPECT_EQ(ShutdownRuns, 1);
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(ScreenLine(1), "Fatal I/O error 101 on /srv/bbs/Wall.dat.");
  EXPECT_EQ(LastProgramEnd().Detail, "101 on /srv/bbs/Wall.dat");
  // Ending again (a second Halt) does not run the handler again.
  EXPECT_EQ(RunProgram([] { Halt(0, EndReason::Quit); }), 0);
  EXPECT_EQ(ShutdownRuns, 1);
}

TEST(ExitHandling, CtrlBreakEndsWith255ThroughTheHandler) {
  ShutdownRuns = 0;
  ExitProc = CountingHandler;
  int Code = RunProgram([] {
    // The break must take effect no later than the write: row 1 shows ^C and no x.
    RequestBreak();
    ConsoleWrite("x");
  });
  EXPECT_EQ(Code, 255);
  EXPECT_EQ(ShutdownRuns, 1);
  EXPECT_EQ(ScreenLine(1), "^C");
}

namespace {
struct NameCase {
  const char* UserName;
  const char* FirstName;
};
}  // namespace

TEST(FirstName, UpToTheFirstBlank) {
  // Only the space character separates: a leading one gives an empty first name, and a tab stays
  // part of it.
  const NameCase Cases[] = {{"John Q Public", "John"}, {"Cher", "Cher"}, {" Lead", ""}, {"", ""}, {"Tab\tName", "Tab\tName"}};
  for (const NameCase& C : Cases) {
    DoorInfo.UserName = C.UserName;
    DeriveFirstName();
    EXPECT_EQ(DoorInfo.FirstName.View(), C.FirstName) << C.UserName;
  }
}

namespace {
// DOOR.SYS for a caller on COM1 at 2400 bits per second.
std::string Com1DoorSys() {
  const std::string S = LocalDoorSys();
  // Replaces the first line alone; the rest, from its line end on, keeps the 38-line layout.
  return "COM1:" + S.substr(S.find("\r\n"));
}

struct RateCase {
  const char* Name;
  const char* Config;
  uint16_t Divisor;  // 115200 / the rate the UART runs at
};

void PrintTo(const RateCase& C, std::ostream* Out) { *Out << C.Name; }

class PortRate : public Startup, public ::testing::WithParamInterface<RateCase> {};
}  // namespace

// The locked rate drives the UART while BaudRate keeps what the drop file gave; at the
// end the caller's terminal is set back to grey on black and the call is kept (DTR up).
TEST_P(PortRate, UartRateAndShutdownOnTheCallersLine) {
  const RateCase& C = GetParam();
  MemoryLine Line;
  // The line has to be on the port before start-up, which programs the divisor and line control
  // checked below.
  AttachMemoryLine(1, Line);
  Dir.Write("DOOR.SYS", Com1DoorSys());
  Dir.Write("door.cfg", C.Config);
  SetCommandLine({"door.cfg"});
  ASSERT_EQ(RunStartup(), Returned);
  EXPECT_EQ(DoorInfo.ComPort, 1);
  EXPECT_EQ(DoorInfo.BaudRate, 2400);
  EXPECT_EQ(Line.Divisor, C.Divisor);
  // The mask drops the break and divisor-latch bits, leaving word length, stop bits and parity.
  EXPECT_EQ(Line.Lcr & 0x3F, 0x03);  // 8 data bits, no parity, 1 stop bit

  // Lets output still queued from start-up go out before it is discarded, so that the comparison
  // below sees only what the shutdown sends.
  RunServicePasses(4);
  MemoryLineSent(Line).clear();
  EXPECT_EQ(RunProgram([] { Halt(0, EndReason::Quit); }), 0);
  RunServicePasses(4);
  EXPECT_EQ(MemoryLineSent(Line), "\x1B[0;37;40m");
  EXPECT_TRUE(Line.Dtr);
  ExpectShutDown();
}

// 115200 / 19200 = 6 when locked; otherwise the drop file's rate counts, 115200 / 2400 = 48.
INSTANTIATE_TEST_SUITE_P(Cases, PortRate,
                         ::testing::Values(RateCase{"LockedAt19200", "GAP\r\n.\r\n\r\n\r\n19200\r\n", 6},
                                           RateCase{"NotLocked", "GAP\r\n.\r\n", 48}),
                         [](const ::testing::TestParamInfo<RateCase>& Info) { return std::string(Info.param.Name); });

// Video mode 7 at start means the monochrome adapter: the screen copies of the shell and
// the chat must use its memory.
TEST_F(Startup, VideoModeAtStartPicksTheVideoSegment) {
  const struct {
    uint8_t Mode;
    uint16_t Segment;
  } Cases[] = {{3, ColorTextSegment}, {7, MonoTextSegment}};
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Mode));
    ExitProc = nullptr;
    // Starting from the colour segment, the mode 7 pass succeeds only if start-up itself switches
    // to the monochrome one.
    VideoSegment = ColorTextSegment;
    SetBiosVideoMode(C.Mode);
    SetCommandLine({"door.cfg", "/L"});
    TypeKeys("Ann\r");
    ASSERT_EQ(RunStartup(), Returned);
    EXPECT_EQ(VideoSegment, C.Segment);
  }
}

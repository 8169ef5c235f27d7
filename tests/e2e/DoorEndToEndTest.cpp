// SPDX-License-Identifier: MIT
// The door binary itself on a pseudo-terminal as the sysop's terminal: start-up,
// the local logon, the first screen and the end.
#include <gtest/gtest.h>

#include <string>

#include "support/Pty.h"
#include "support/TempDir.h"

namespace {
PtyOptions Door(const TempDir& Dir, std::vector<std::string> Params) {
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY};
  for (auto& P : Params) Options.Argv.push_back(P);
  Options.Cwd = Dir.Path;
  return Options;
}
}  // namespace

TEST(DoorEndToEnd, LocalLogonThenTheWallAndAnOrderlyEnd) {
  TempDir Dir;
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  PtyProcess P;
  ASSERT_TRUE(P.Start(Door(Dir, {"door.cfg", "/L"}))) << P.Error();
  ASSERT_TRUE(P.WaitForText("Please enter your name: ", 5000)) << P.Screen().Text();
  const PtyScreen& S = P.Screen();
  EXPECT_EQ(S.Line(1), "\u25A0 Local Logon");
  EXPECT_EQ(S.Line(2), "\u25A0 Please enter your name:");

  P.Write("Sam Sysop\r");
  // The wall's menu: the screen was cleared, the text window is rows 1-23 and the
  // status rows name the caller and the local connection.
  ASSERT_TRUE(P.WaitForText("(Q)uit.", 8000)) << S.Text();
  EXPECT_FALSE(S.Contains("Local Logon"));
  EXPECT_EQ(S.Line(24).rfind(" Sam Sysop", 0), 0u) << S.Line(24);
  EXPECT_NE(S.Line(24).find("Quorvane v6.0"), std::string::npos) << S.Line(24);
  EXPECT_NE(S.Line(25).find("(LOCAL)"), std::string::npos) << S.Line(25);
  EXPECT_NE(S.Line(25).find("Security Level: 0"), std::string::npos) << S.Line(25);

  P.Write("q");
  EXPECT_EQ(P.WaitExit(10000), 0) << S.Text();
  // Given back as a DOS console: status rows wiped, the cursor at the start of row 24.
  EXPECT_EQ(S.Line(24), "");
  EXPECT_EQ(S.Line(25), "");
  EXPECT_EQ(S.CursorRow(), 24);
  EXPECT_EQ(S.CursorColumn(), 1);
  EXPECT_FALSE(Dir.Exists("Wall.dat"));  // nothing added, nothing written
}

TEST(DoorEndToEnd, StartupErrorIsShownAndLoggedAndEndsWithZero) {
  TempDir Dir;
  PtyOptions Options = Door(Dir, {"nosuch.cfg"});
  // Standard error goes to a file, as a BBS that logs its doors' errors has it.
  Options.Argv = {"/bin/sh", "-c", std::string("exec '") + QUORVANE_BINARY + "' nosuch.cfg 2>err.log"};
  PtyProcess P;
  ASSERT_TRUE(P.Start(Options)) << P.Error();
  EXPECT_EQ(P.WaitExit(5000), 0);
  EXPECT_TRUE(P.Screen().Contains("\u25A0 ERROR: Unable to open file 'nosuch.cfg'!")) << P.Screen().Text();
  EXPECT_NE(Dir.Read("err.log").find("ERROR: Unable to open file 'nosuch.cfg'!"), std::string::npos)
      << Dir.Read("err.log");
}

TEST(DoorEndToEnd, HelpAndVersion) {
  TempDir Dir;
  PtyProcess Help;
  ASSERT_TRUE(Help.Start(Door(Dir, {"--help"}))) << Help.Error();
  EXPECT_EQ(Help.WaitExit(5000), 0);
  for (const char* Shown : {"QUORVANE_COM1", "--dir DIR", "--line LINE", "--wall", "--attach", "--version"})
    EXPECT_NE(Help.PlainOutput().find(Shown), std::string::npos) << Shown << "\n" << Help.PlainOutput();
  PtyProcess Version;
  ASSERT_TRUE(Version.Start(Door(Dir, {"--version"}))) << Version.Error();
  EXPECT_EQ(Version.WaitExit(5000), 0);
  EXPECT_NE(Version.PlainOutput().find("Quorvane 6.0"), std::string::npos) << Version.PlainOutput();
}

// A command line the program does not understand runs no door: usage on standard error,
// exit code 2, nothing written in the directory.
TEST(DoorEndToEnd, CommandLineMistakesGiveUsageAndExitTwo) {
  struct Case {
    std::vector<std::string> Args;
    const char* Why;
  };
  const Case Cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-V"}, "unknown option '-V'"},
      {{"door.cfg", "--bogus"}, "unknown option '--bogus'"},
      {{"--dir"}, "--dir DIR: the value is missing"},
      {{"--dir="}, "--dir DIR: the value is empty"},
      {{"door.cfg", "--help"}, "--help comes first"},
      {{"--line", "tpc:127.0.0.1:23", "door.cfg"}, "--line tpc:127.0.0.1:23: not a line"},
      {{"--attach", "a", "b"}, "--attach takes a socket, or a directory and a node or --pid PID: 'b' is one too many"},
      {{"--attach", "--pid"}, "--attach --pid takes a process id"},
      {{"--attach", "2", "--pid", "7"}, "--attach takes a node or --pid PID, not both"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0] + (C.Args.size() > 1 ? " " + C.Args[1] : ""));
    TempDir Dir;
    Dir.Write("door.cfg", "GAP\r\n.\r\n");
    PtyOptions Options = Door(Dir, {});
    Options.Argv = {"/bin/sh", "-c", std::string("exec '") + QUORVANE_BINARY + "' \"$@\" 2>err.log", "sh"};
    for (const std::string& A : C.Args) Options.Argv.push_back(A);
    PtyProcess P;
    ASSERT_TRUE(P.Start(Options)) << P.Error();
    EXPECT_EQ(P.WaitExit(5000), 2);
    const std::string Err = Dir.Read("err.log");
    EXPECT_NE(Err.find(C.Why), std::string::npos) << Err;
    EXPECT_NE(Err.find("Usage: quorvane [--dir DIR]"), std::string::npos) << Err;
    EXPECT_FALSE(Dir.Exists("Wall.dat"));
  }
}

TEST(DoorEndToEnd, HeadlessLocalLogonEndsInsteadOfWaiting) {
  TempDir Dir;
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  PtyOptions Options = Door(Dir, {"door.cfg", "/L"});
  Options.Env = {{"QUORVANE_CONSOLE", "none"}};
  Options.Argv = {"/bin/sh", "-c", std::string("exec '") + QUORVANE_BINARY + "' door.cfg /L 2>err.log"};
  PtyProcess P;
  ASSERT_TRUE(P.Start(Options)) << P.Error();
  EXPECT_EQ(P.WaitExit(5000), 0);
  EXPECT_NE(Dir.Read("err.log").find("keyboard"), std::string::npos) << Dir.Read("err.log");
}

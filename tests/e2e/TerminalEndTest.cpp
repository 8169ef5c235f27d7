// SPDX-License-Identifier: MIT
// The door binary on a pseudo-terminal, ended in ways it does not order itself: the
// sysop's terminal is given back each time, and what was due on it before the end
// (the bells of a start-up failure) has reached it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/Pty.h"
#include "support/TempDir.h"

namespace {
PtyOptions Door(const TempDir& Dir, std::vector<std::string> Params) {
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY};
  for (auto& P : Params) Options.Argv.push_back(P);
  Options.Cwd = Dir.Path;
  // Under AddressSanitizer its own handlers would take SIGSEGV and SIGBUS before the door's.
  const char* Asan = std::getenv("ASAN_OPTIONS");
  Options.Env.emplace_back("ASAN_OPTIONS", std::string(Asan != nullptr ? Asan : "") + ":handle_segv=0:handle_sigbus=0");
  return Options;
}

// What curses sends under TERM=xterm-256color to leave the alternate screen.
const std::string LeaveAlternateScreen = "\x1b[?1049l";

struct SignalCase {
  int Signal;
  const char* Name;
};
}  // namespace

TEST(TerminalEnd, SignalsTheDoorDoesNotHandleGiveTheTerminalBackThenEndTheProcess) {
  // Some of them dump core by default; nothing is to be left in the test's directory.
  const rlimit NoCore{0, 0};
  setrlimit(RLIMIT_CORE, &NoCore);
  const SignalCase Cases[] = {{SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
                              {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGSEGV, "SIGSEGV"},
                              {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGRTMIN, "SIGRTMIN"},
                              {SIGRTMIN + 5, "SIGRTMIN+5"}, {SIGRTMAX, "SIGRTMAX"}};
  for (const SignalCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    Dir.Write("door.cfg", "GAP\r\n.\r\n");
    PtyProcess P;
    ASSERT_TRUE(P.Start(Door(Dir, {"door.cfg", "/L"}))) << P.Error();
    ASSERT_TRUE(P.WaitForText("Please enter your name: ", 5000)) << P.Screen().Text();
    termios Running{};
    ASSERT_TRUE(P.Modes(Running));
    ASSERT_EQ(Running.c_lflag & (ICANON | ECHO), 0u) << "curses has the terminal";
    const std::size_t Before = P.Output().size();

    kill(P.ProcessId(), C.Signal);
    EXPECT_EQ(P.WaitExit(5000), 128 + C.Signal);
    termios After{};
    ASSERT_TRUE(P.Modes(After));
    EXPECT_EQ(After.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_NE(P.Output().find(LeaveAlternateScreen, Before), std::string::npos);
    EXPECT_TRUE(P.Screen().CursorVisible());
  }
}

TEST(TerminalEnd, StartUpFailureBellsSoundBeforeTheTerminalIsGivenBack) {
  {
    SCOPED_TRACE("the terminal asked for");
    TempDir Dir;
    Dir.Write("door.cfg", "GAP\r\nnowhere\r\n");
    PtyOptions Options = Door(Dir, {"door.cfg"});
    Options.Env = {{"QUORVANE_CONSOLE", "tty"}};
    PtyProcess P;
    ASSERT_TRUE(P.Start(Options)) << P.Error();
    EXPECT_EQ(P.WaitExit(5000), 0);
    const std::string& Out = P.Output();
    const std::size_t Leave = Out.rfind(LeaveAlternateScreen);
    ASSERT_NE(Leave, std::string::npos) << Out;
    EXPECT_EQ(std::count(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(Leave), '\a'), 2) << Out;
    EXPECT_TRUE(P.Screen().Contains("ERROR: " + Dir.Path + "/nowhere/door.sys not found!")) << P.Screen().Text();
  }
  {
    // Ended before the visit told whose terminal this is: never drawn on, the screen is
    // left as text with its bells.
    SCOPED_TRACE("the terminal not yet chosen");
    TempDir Dir;
    Dir.Write("door.cfg", "GAP\r\nnowhere\r\n");
    PtyProcess P;
    ASSERT_TRUE(P.Start(Door(Dir, {"door.cfg"}))) << P.Error();
    EXPECT_EQ(P.WaitExit(5000), 0);
    const std::string& Out = P.Output();
    EXPECT_EQ(Out.find("\x1b[?1049h"), std::string::npos) << Out;  // no alternate screen
    EXPECT_EQ(std::count(Out.begin(), Out.end(), '\a'), 2) << Out;
    EXPECT_TRUE(P.Screen().Contains("ERROR: " + Dir.Path + "/nowhere/door.sys not found!")) << P.Screen().Text();
  }
}

// Ctrl-\ on the sysop's terminal is a key like Ctrl-S: it must not end the door by
// SIGQUIT, past its exit handler.
TEST(TerminalEnd, CtrlBackslashOnTheSysopsTerminalLeavesTheDoorRunning) {
  TempDir Dir;
  Dir.Write("door.cfg", "GAP\r\n.\r\n");
  PtyProcess P;
  ASSERT_TRUE(P.Start(Door(Dir, {"door.cfg", "/L"}))) << P.Error();
  ASSERT_TRUE(P.WaitForText("Please enter your name: ", 5000)) << P.Screen().Text();
  P.Write("\x1c");
  P.Write("Sysop Tester\r");
  ASSERT_TRUE(P.WaitForText("Sysop Tester", 5000)) << P.Screen().Text();
  EXPECT_TRUE(P.Running());
  kill(P.ProcessId(), SIGTERM);
  EXPECT_EQ(P.WaitExit(5000), 0);
}

// SPDX-License-Identifier: MIT
// The end-to-end harness itself, against small shell programs.
#include <gtest/gtest.h>

#include "support/Pty.h"

namespace {
// Each test wraps a one-line sh script in PtyOptions, starts it through PtyProcess and checks one
// side of that class: typed input, environment and window size, start errors, timeouts, signal
// ends or the parsed screen. The order is Start, then any Write or WaitForText, then WaitExit;
// output and screen are still read after the program has ended.
PtyOptions Shell(const std::string& Script) {
  PtyOptions Options;
  Options.Argv = {"/bin/sh", "-c", Script};
  return Options;
}

TEST(Pty, TypedLineReachesTheProgram) {
  PtyProcess P;
  ASSERT_TRUE(P.Start(Shell("read x; echo got $x; exit 3"))) << P.Error();
  P.Write("hello\r");
  // The terminal can echo the typed "hello" by itself, so only "got hello" proves that the script
  // read the line.
  EXPECT_TRUE(P.WaitForText("got hello", 5000)) << P.Output();
  EXPECT_EQ(P.WaitExit(5000), 3);
  EXPECT_FALSE(P.Running());
}

TEST(Pty, DirectoryEnvironmentAndSize) {
  PtyOptions Options = Shell("echo \"[$PWD] [$QV_TEST] [$TERM] [${QV_GONE-unset}]\"; stty size");
  Options.Cwd = "/tmp";
  Options.Env = {{"QV_TEST", "value"}};
  // Set in the test's own environment, so the child would print "inherited" if Unset did not drop
  // it; the shell's ${QV_GONE-unset} gives "unset" for a missing variable, not for an empty one.
  setenv("QV_GONE", "inherited", 1);
  Options.Unset = {"QV_GONE"};
  Options.Columns = 60;
  Options.Rows = 20;
  PtyProcess P;
  ASSERT_TRUE(P.Start(Options)) << P.Error();
  EXPECT_EQ(P.WaitExit(5000), 0);
  EXPECT_NE(P.PlainOutput().find("[/tmp] [value] [xterm-256color] [unset]"), std::string::npos) << P.Output();
  // stty prints the rows before the columns.
  EXPECT_NE(P.PlainOutput().find("20 60"), std::string::npos) << P.Output();
  unsetenv("QV_GONE");
}

TEST(Pty, FailuresToStartAreReported) {
  PtyProcess Missing;
  EXPECT_FALSE(Missing.Start(PtyOptions{{"/nonexistent/program"}}));
  EXPECT_NE(Missing.Error().find("exec"), std::string::npos) << Missing.Error();

  PtyOptions BadDir = Shell("true");
  BadDir.Cwd = "/nonexistent/dir";
  PtyProcess P;
  EXPECT_FALSE(P.Start(BadDir));
  EXPECT_NE(P.Error().find("chdir"), std::string::npos) << P.Error();
}

TEST(Pty, HungProgramIsKilledAtTheTimeout) {
  PtyProcess P;
  // The sleep outlasts both waits below, so -1 means that the time ran out.
  ASSERT_TRUE(P.Start(Shell("sleep 30 & wait"))) << P.Error();
  EXPECT_FALSE(P.WaitForText("never", 100));
  EXPECT_EQ(P.WaitExit(200), -1);
  EXPECT_FALSE(P.Running());
}

TEST(Pty, SignalEndIsReported) {
  PtyProcess P;
  ASSERT_TRUE(P.Start(Shell("echo ending; kill -TERM $$"))) << P.Error();
  // The shell signals itself ($$); SIGTERM is 15, which makes 143.
  EXPECT_EQ(P.WaitExit(5000), 128 + 15);
  EXPECT_NE(P.PlainOutput().find("ending"), std::string::npos);
}

TEST(Pty, ScreenModelFollowsCursorControl) {
  PtyProcess P;
  // Positioning, erasing, insert/delete and a wrap at the right edge, as curses sends them.
  ASSERT_TRUE(P.Start(Shell(
      "printf '\\033[H\\033[2Jfirst\\033[2;5Hxy\\033[1;3H\\033[K\\033[3;1Habcdef\\033[3;2H\\033[2P"
      "\\033[4;1H\\033[31;44mred\\033[0m\\033[4;20H\\033[5b\\033[10;78HWRAP!\\033[12;1H\\342\\230\\272'")))
      << P.Error();
  EXPECT_EQ(P.WaitExit(5000), 0);
  const PtyScreen& S = P.Screen();
  EXPECT_EQ(S.Line(1), "fi");
  EXPECT_EQ(S.Line(2), "    xy");
  EXPECT_EQ(S.Line(3), "adef");
  EXPECT_EQ(S.Line(4).substr(0, 3), "red");
  EXPECT_EQ(S.Line(4).substr(19), "ddddd");  // the last glyph repeated
  EXPECT_EQ(S.Colors(1, 4), std::make_pair(1, 4));
  EXPECT_EQ(S.Colors(4, 4), std::make_pair(-1, -1));
  // Columns 78 to 80 take "WRA" and the rest goes on at row 11.
  EXPECT_EQ(S.Line(10).substr(77), "WRA");
  EXPECT_EQ(S.Line(11), "P!");
  EXPECT_EQ(S.Line(12), "\u263A");
  EXPECT_TRUE(S.Contains("WRA"));
}
}  // namespace

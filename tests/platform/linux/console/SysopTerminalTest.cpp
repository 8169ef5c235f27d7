// SPDX-License-Identifier: MIT
// The sysop's terminal on a real pseudo-terminal: the console runs in a child process
// with the real clock, the test types keys and reads the screen curses draws.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/console/SysopConsole.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "support/Pty.h"

namespace {
void OnInterrupt(int) { RequestBreak(); }

// Runs Body as the door would: real clock, Ctrl-C as Ctrl-Break, the terminal chosen
// from the environment (the sysop's, as for a local visit); the exit code is the
// program's.
int RunOnTerminal(void (*Body)()) {
  SetClockBackend(RealClockBackend());
  struct sigaction Sa{};
  sigemptyset(&Sa.sa_mask);
  Sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &Sa, nullptr);
  const ConsoleMode Mode = ChooseConsoleMode(false);
  SysopConsoleStart(Mode == ConsoleMode::ByVisit ? ConsoleMode::Terminal : Mode);
  const int Code = RunProgram(Body);
  SysopConsoleStop();
  return Code;
}

std::string Hex(uint8_t Byte) {
  char Text[4];
  std::snprintf(Text, sizeof Text, "%02X ", Byte);
  return Text;
}

// Shows a coloured greeting with control-code glyphs, then reports every key until 'q'.
void KeyReporter() {
  TextAttr = 0x1E;  // yellow on blue
  ConsoleSetWindow(1, 1, 80, 23);
  ConsoleClearWindow();
  ConsoleWrite("Hello \x01 sysop \x1b[31m\x07\r\n");
  TextAttr = 0x07;
  ConsoleWrite(KeyboardAttached() ? "Keys please" : "No keyboard");
  std::string Seen;
  for (;;) {
    const uint8_t Key = ConsoleReadKey();
    if (Key == 'q') break;
    Seen += Hex(Key);
  }
  ConsoleWrite("\r\nKeys: " + Seen + "end");
  ConsoleGotoXY(1, 23);
  ConsoleWrite("bottom row");
  ConsoleDelay(50);
}

TEST(SysopTerminal, DrawsTheScreenAndTurnsKeysIntoPcKeys) {
  PtyProcess P;
  ASSERT_TRUE(P.StartFunction(PtyOptions{}, [] { return RunOnTerminal(KeyReporter); })) << P.Error();
  ASSERT_TRUE(P.WaitForText("Keys please", 5000)) << P.Screen().Text();
  const PtyScreen& S = P.Screen();
  // Every stored byte shows as its glyph: the smiling face, the arrow of ESC.
  EXPECT_EQ(S.Line(1), "Hello \u263A sysop \u2190[31m");
  EXPECT_EQ(S.Colors(1, 1), std::make_pair(11, 4));  // bright yellow on blue
  EXPECT_EQ(S.Colors(60, 1).second, 4);  // the cleared window too
  EXPECT_EQ(P.Output().find("\x1b[31m"), std::string::npos) << "a door byte reached the terminal raw";
  EXPECT_NE(P.Output().find('\a'), std::string::npos) << "the bell did not ring";
  // The hardware cursor follows the console's.
  EXPECT_TRUE(P.WaitUntil([&] { return S.CursorRow() == 2 && S.CursorColumn() == 12; }, 2000))
      << S.CursorColumn() << "," << S.CursorRow();

  // Each key on its own, as a person types, so a lone ESC is not taken for a sequence.
  const char* const Keys[] = {"\x1bOP", "\x1b[21~", "\x1bOA", "\x1b[6~", "\x1b[3~", "\x1b" "d", "\x1b",
                              "\x7f",  "\r",       "a",     "\xc3\xa9", "\x01",    "\x13", "\x11"};
  for (const char* K : Keys) {
    P.Write(K);
    P.ReadFor(120);
  }
  P.Write("q");
  EXPECT_EQ(P.WaitExit(5000), 0) << P.Screen().Text();
  EXPECT_TRUE(S.Contains("Keys: 00 3B 00 44 00 48 00 51 00 53 00 20 1B 08 0D 61 82 01 13 11 end")) << S.Text();

  // Given back as a DOS console leaves it: the last screen on rows 1-23, cursor on row 24.
  EXPECT_EQ(S.Line(1).rfind("Hello \u263A sysop", 0), 0u) << S.Line(1);
  EXPECT_EQ(S.Line(23), "bottom row");
  EXPECT_EQ(S.CursorRow(), 24);
  EXPECT_EQ(S.CursorColumn(), 1);
  EXPECT_TRUE(S.CursorVisible());
}

void WaitForever() {
  ConsoleWrite("waiting");
  for (;;) ConsoleReadKey();
}

TEST(SysopTerminal, CtrlCIsCtrlBreak) {
  PtyProcess P;
  ASSERT_TRUE(P.StartFunction(PtyOptions{}, [] { return RunOnTerminal(WaitForever); })) << P.Error();
  ASSERT_TRUE(P.WaitForText("waiting", 5000)) << P.Screen().Text();
  P.Write("\x03");
  EXPECT_EQ(P.WaitExit(5000), 255);
  EXPECT_EQ(P.Screen().Line(1), "waiting^C");
}

void ShowAndWait() {
  ConsoleWrite("door screen");
  for (uint8_t K; (K = ConsoleReadKey()) != 'q';) ConsoleWrite(Hex(K));
}

TEST(SysopTerminal, SmallTerminalGetsANoticeUntilEnlarged) {
  PtyOptions Options;
  Options.Columns = 70;
  Options.Rows = 20;
  PtyProcess P;
  ASSERT_TRUE(P.StartFunction(Options, [] { return RunOnTerminal(ShowAndWait); })) << P.Error();
  ASSERT_TRUE(P.WaitForText("at least 80 columns and 25 rows", 5000)) << P.Screen().Text();
  EXPECT_FALSE(P.Screen().Contains("door screen"));
  P.Resize(80, 25);
  EXPECT_TRUE(P.WaitForText("door screen", 5000)) << P.Screen().Text();
  EXPECT_FALSE(P.Screen().Contains("80 columns"));
  P.Write("q");
  EXPECT_EQ(P.WaitExit(5000), 0) << P.Output();
}

// The sysop's shell: the terminal is handed over to a program reading a line in the
// terminal's normal mode, and taken back.
void ShellRound() {
  ConsoleGotoXY(1, 3);
  ConsoleWrite("door before shell\r\n");
  ConsoleDelay(50);
  const ShellTerminal Lent = LendShellTerminal();
  std::fputs("Type EXIT to return\r\n", stdout);
  std::fflush(stdout);
  char Line[64];
  const ssize_t N = read(STDIN_FILENO, Line, sizeof Line);
  TakeBackShellTerminal(Lent);
  ConsoleWrite(N == 5 && std::string(Line, 5) == "exit\n" ? "door after shell" : "shell line lost");
  while (ConsoleReadKey() != 'q') {
  }
}

TEST(SysopTerminal, SuspendHandsTheTerminalOverAndResumeRedraws) {
  PtyProcess P;
  ASSERT_TRUE(P.StartFunction(PtyOptions{}, [] { return RunOnTerminal(ShellRound); })) << P.Error();
  ASSERT_TRUE(P.WaitForText("Type EXIT to return", 5000)) << P.Screen().Text();
  // The door's screen stays as text; the shell writes where the console's cursor was.
  EXPECT_EQ(P.Screen().Line(3), "door before shell");
  EXPECT_EQ(P.Screen().Line(4), "Type EXIT to return");
  P.Write("exit\r");  // echoed and edited by the terminal itself, as for any shell
  ASSERT_TRUE(P.WaitForText("door after shell", 5000)) << P.Screen().Text();
  EXPECT_FALSE(P.Screen().Contains("Type EXIT"));
  EXPECT_EQ(P.Screen().Line(3), "door before shell");
  P.Write("q");
  EXPECT_EQ(P.WaitExit(5000), 0);
}

void HeadlessBody() {
  ConsoleWrite(KeyboardAttached() ? "attached" : "invisible");
  ConsoleDelay(20);
}

TEST(SysopTerminal, HeadlessDrawsNothing) {
  PtyOptions Options;
  Options.Env = {{"QUORVANE_CONSOLE", "none"}};
  PtyProcess P;
  ASSERT_TRUE(P.StartFunction(Options, [] {
    const int Code = RunOnTerminal(HeadlessBody);
    // The same video memory is kept.
    return Code == 0 && DisplayMemory()[0] == 'i' ? 0 : 1;
  })) << P.Error();
  EXPECT_EQ(P.WaitExit(5000), 0);
  EXPECT_EQ(P.Output(), "");
}
}  // namespace

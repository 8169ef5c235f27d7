// SPDX-License-Identifier: MIT
// The sysop's keys on the real binary: build/quorvane with a pseudo-terminal as the
// sysop's terminal and a remote caller on a loopback telnet connection.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/LinePeer.h"
#include "support/Pty.h"
#include "support/RemoteCaller.h"

namespace {
const std::string Quit = "(Q)uit. ";
const std::string F10 = "\x1b[21~";

// Whether a child of the process Pid has become "sleep" (its name changes at exec).
bool SleepRunsUnder(const std::string& Pid) {
  std::ifstream Children("/proc/" + Pid + "/task/" + Pid + "/children");
  for (std::string Child; Children >> Child;) {
    std::ifstream Comm("/proc/" + Child + "/comm");
    std::string Name;
    if (std::getline(Comm, Name) && Name == "sleep") return true;
  }
  return false;
}

struct Visit {
  DoorDirectory Dir;
  PtyProcess Door;
  int Port = FreeTcpPort();
  std::unique_ptr<RemoteCaller> Caller;

  // The door started, the caller connected and at the wall's menu on both ends.
  void Start(std::vector<std::pair<std::string, std::string>> Env = {}) {
    PtyOptions Options;
    Options.Argv = {QUORVANE_BINARY, "door.cfg"};
    Options.Cwd = Dir.Path;
    Options.Env = std::move(Env);
    Options.Env.emplace_back("QUORVANE_COM1", "tcp:127.0.0.1:" + std::to_string(Port));
    ASSERT_TRUE(Door.Start(Options)) << Door.Error();
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port), true);
    ASSERT_GE(Caller->Fd, 0);
    ASSERT_TRUE(Caller->WaitFor(Quit)) << Caller->Seen;
    ASSERT_TRUE(Door.WaitForText(Quit, 10000)) << Door.Screen().Text();
  }

  // Quits through the menu and expects an orderly end.
  void Finish() {
    Caller->Send("q");
    EXPECT_TRUE(Caller->WaitForHangUp(15000));
    EXPECT_EQ(Door.WaitExit(15000), 0) << Door.Screen().Text();
  }
};

TEST(SysopEndToEnd, ChatBothWaysEndedWithEscape) {
  Visit V;
  V.Start();
  const PtyScreen& S = V.Door.Screen();
  V.Door.Write(F10);
  ASSERT_TRUE(V.Door.WaitForText("[ Chat Mode ]", 10000)) << S.Text();
  ASSERT_TRUE(V.Caller->WaitFor(" Chat Mode ")) << V.Caller->Seen;
  std::string Rule;
  for (int I = 0; I < 80; ++I) Rule += I >= 32 && I < 45 ? std::string(1, "[ Chat Mode ]"[I - 32]) : "\u2550";
  EXPECT_EQ(S.Line(11), Rule);

  V.Door.Write("Hello from the sysop");
  ASSERT_TRUE(V.Caller->WaitFor("Hello from the sysop")) << V.Caller->Seen;
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Line(1) == "Hello from the sysop"; }, 10000)) << S.Text();

  V.Caller->Send("Hi sysop\r\nsecond line");
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Line(13) == "second line"; }, 10000)) << S.Text();
  EXPECT_EQ(S.Line(12), "Hi sysop");
  ASSERT_TRUE(V.Caller->WaitFor("second line")) << V.Caller->Seen;  // echoed to the caller

  // ESC ends the chat: the menu is back on both ends, and the door reads the caller again.
  V.Door.Write("\x1b");
  ASSERT_TRUE(V.Caller->WaitFor(Quit)) << V.Caller->Seen;
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Contains("(Q)uit.") && !S.Contains("Chat Mode"); }, 10000)) << S.Text();
  V.Finish();
}
// ALT-D. First a script, which takes no terminal of its own as an interactive shell
// does: it runs in a process group of its own that holds the terminal, so Ctrl-C ends
// its program and not the door. Then an interactive shell, left with "exit", while the
// caller's key typed meanwhile waits for the door.
TEST(SysopEndToEnd, ShellOnTheTerminalThenBackToTheMenu) {
  Visit V;
  V.Dir.Write("shell.sh",
              "#!/bin/sh\n"
              "if [ -e stat ]; then exec /bin/sh; fi\n"
              "read -r L < /proc/$$/stat; echo \"$L\" > stat\n"
              "sleep 30\n"
              "echo $((40 + 2))\n");
  chmod((V.Dir.Path + "/shell.sh").c_str(), 0755);
  V.Start({{"COMSPEC", V.Dir.Path + "/shell.sh"}, {"PS1", "shell$ "}});
  const PtyScreen& S = V.Door.Screen();

  V.Door.Write("\x1b" "d");  // ALT-D as a terminal sends it
  ASSERT_TRUE(V.Caller->WaitFor("Your sysop has dropped to DOS.....")) << V.Caller->Seen;
  ASSERT_TRUE(V.Door.WaitForText("Type EXIT to return to the door.....", 10000)) << S.Text();
  ASSERT_TRUE(V.Door.WaitUntil([&V] { return V.Dir.Read("stat").size() > 2; }, 10000)) << S.Text();
  std::istringstream Stat(V.Dir.Read("stat"));
  std::vector<std::string> Fields;
  for (std::string Field; Stat >> Field;) Fields.push_back(Field);
  ASSERT_GE(Fields.size(), 8u);
  EXPECT_EQ(Fields[4], Fields[7]) << "the shell's group holds the terminal";
  EXPECT_NE(Fields[4], std::to_string(V.Door.ProcessId())) << "the shell has a group of its own";
  // Ctrl-C only once the sleep runs: between its fork and its exec it still has the
  // shell's handler for SIGINT, and a Ctrl-C then is lost to it (the shell then waits
  // the full 30 seconds), as it would be at any shell.
  const std::string Shell = Fields[0];
  ASSERT_TRUE(V.Door.WaitUntil([&V, &Shell] { return SleepRunsUnder(Shell); }, 10000)) << S.Text();
  V.Door.Write("\x03");  // Ctrl-C during the sleep
  ASSERT_TRUE(V.Caller->WaitFor(Quit)) << V.Caller->Seen;
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Contains("(Q)uit.") && !S.Contains("Type EXIT"); }, 10000))
      << S.Text();
  EXPECT_TRUE(V.Door.Running()) << "Ctrl-C ended the door";
  for (int Row = 1; Row <= 25; ++Row) EXPECT_NE(S.Line(Row), "42") << "the sleep was not interrupted";

  V.Door.Write("\x1b" "d");
  ASSERT_TRUE(V.Door.WaitForText("shell$ ", 10000)) << S.Text();
  EXPECT_EQ(S.Line(1), "Type EXIT to return to the door.....");
  V.Caller->Send("q");  // the caller's key, kept until the door reads again
  V.Door.Write("echo $((6 * 7))\r");
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Line(3) == "42"; }, 10000)) << S.Text();
  V.Door.Write("exit\r");
  ASSERT_TRUE(V.Door.WaitUntil([&S] { return S.Contains("(Q)uit.") && !S.Contains("shell$"); }, 10000)) << S.Text();
  // The repainted menu reads the caller's "q" typed during the shell: the door ends.
  EXPECT_TRUE(V.Caller->WaitForHangUp(15000));
  EXPECT_EQ(V.Door.WaitExit(15000), 0) << S.Text();
}
// The caller hangs up while the sysop chats or is in the shell. The chat notices it
// while it waits and ends with the carrier message; the shell's terminal is told at
// once, and the visit ends when the shell does.
TEST(SysopEndToEnd, HangUpDuringTheChatOrTheShell) {
  enum class Where { Chat, Shell };
  enum class How { Closes, Sighup };
  struct Case {
    const char* Name;
    Where W;
    How H;
  } const Cases[] = {
      {"the chat, the caller closes the connection", Where::Chat, How::Closes},
      {"the chat, the BBS sends SIGHUP", Where::Chat, How::Sighup},
      {"the shell, the caller closes the connection", Where::Shell, How::Closes},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Visit V;
    V.Start({{"COMSPEC", "/bin/sh"}, {"PS1", "shell$ "}, {"QUORVANE_LOG", V.Dir.Path + "/visits.log"}});
    const PtyScreen& S = V.Door.Screen();
    if (C.W == Where::Chat) {
      V.Door.Write(F10);
      ASSERT_TRUE(V.Caller->WaitFor(" Chat Mode ")) << V.Caller->Seen;
    } else {
      V.Door.Write("\x1b" "d");
      ASSERT_TRUE(V.Door.WaitForText("shell$ ", 10000)) << S.Text();
    }
    if (C.H == How::Closes)
      V.Caller->HangUp();
    else
      kill(V.Door.ProcessId(), SIGHUP);
    if (C.W == Where::Shell) {
      ASSERT_TRUE(V.Door.WaitForText("the caller has hung up; the visit ends when you leave the shell.", 10000))
          << S.Text();
      EXPECT_TRUE(V.Door.Running());
      V.Door.Write("exit\r");
    }
    // Nobody presses a key: before, the chat waited for the sysop's next one.
    EXPECT_EQ(V.Door.WaitExit(15000), 0) << S.Text();
    EXPECT_NE(V.Dir.Read("visits.log").find("carrier lost"), std::string::npos) << V.Dir.Read("visits.log");
  }
}
}  // namespace

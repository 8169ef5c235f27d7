// SPDX-License-Identifier: MIT
// The sysop's shell (ALT-D) in the door's own process, with "COMSPEC" naming a small
// script and the caller on a telnet line over a socket the door did not open itself.
// The door waits for the script in real time, as the binary does.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Chat.h"
#include "door/sysop/SysopKeys.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/line/CallerLine.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"
#include "support/LinePeer.h"
#include "support/MemoryLine.h"
#include "support/TempDir.h"

namespace {
using namespace std::string_literals;

bool WaitForFile(const std::string& Path, int TimeoutMs) {
  for (int Waited = 0; Waited < TimeoutMs; Waited += 10) {
    if (access(Path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A telnet stream as the caller's terminal sees it: commands taken out, IAC IAC as 0xFF.
std::string TelnetData(const std::string& Raw) {
  std::string Data;
  for (std::size_t I = 0; I < Raw.size(); ++I) {
    if (static_cast<uint8_t>(Raw[I]) != 0xFF) {
      Data += Raw[I];
    } else if (I + 1 < Raw.size() && static_cast<uint8_t>(Raw[I + 1]) == 0xFF) {
      Data += Raw[++I];
    } else if (I + 1 < Raw.size() && static_cast<uint8_t>(Raw[I + 1]) >= 0xFB) {
      I += 2;
    } else {
      ++I;
    }
  }
  return Data;
}

// A screen to come back to: a different letter in every cell, two colours by halves of
// rows, the cursor in the middle.
void PaintBefore() {
  uint8_t* Mem = VideoMemory(ColorTextSegment);
  for (int I = 0; I < 23 * 80; ++I) {
    Mem[I * 2] = static_cast<uint8_t>('a' + I % 26);
    Mem[I * 2 + 1] = static_cast<uint8_t>(I / 40 % 2 == 0 ? 0x1E : 0x4A);
  }
  ConsoleGotoXY(17, 9);
  TextAttr = 0x1E;
}

// The caller's terminal, shown by the door's own emulator on a screen of its own; the
// local screen is put back afterwards.
std::string CallerScreen(const std::string& Bytes) {
  const std::string Local = ScreenBytes4000();
  const int X = ConsoleWhereX(), Y = ConsoleWhereY();
  const uint8_t Attr = TextAttr;
  ResetDoorScreen();
  for (std::size_t At = 0; At < Bytes.size(); At += Str255::MaxLength) LocalWrite(Bytes.substr(At, Str255::MaxLength));
  const std::string Remote = ScreenBytes4000();
  std::memcpy(VideoMemory(ColorTextSegment), Local.data(), Local.size());
  ConsoleGotoXY(X, Y);
  TextAttr = Attr;
  return Remote;
}

std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

std::string Chars(const std::string& Cells, int Row, int Column = 1, int Columns = 80) {
  std::string Text;
  for (int C = Column; C < Column + Columns; ++C) Text += Cells[static_cast<std::size_t>((Row - 1) * 160 + (C - 1) * 2)];
  return Text;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    // As a BBS hands its socket over: without close-on-exec.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
    Dir.Enter();
    SetClockBackend(RealClockBackend());
    OpenCallerLines();
    ASSERT_TRUE(CallerLineUseDescriptor(1, Fds[0], true));
    ComOpen(1);
    ComSetParams(38400, 8, 0, 1);
    DoorInfo.BaudRate = 38400;
    DoorInfo.AnsiEnabled = 1;
    DoorInfo.MinutesAllowed = 60;
    StampStartTimeNow();
    ResetDoorScreen();
    KeyboardClear();
    InChat = false;
    DoorWaits();
    PeerReadQuiet(Fds[1]);  // the telnet line's offers
  }

  void TearDown() override {
    ComClose();
    CloseCallerLines();
    for (int Fd : Fds)
      if (Fd >= 0) close(Fd);
    FakeClockInstall();
    unsetenv("COMSPEC");
  }

  static void DoorWaits() { PlatformWaitUntil(ClockNowNs() + 5'000'000); }

  // COMSPEC names Body as a script in the door's directory.
  void Comspec(const std::string& Body) {
    Dir.Write("shell.sh", "#!/bin/sh\n" + Body);
    chmod((Dir / "shell.sh").c_str(), 0755);
    setenv("COMSPEC", (Dir / "shell.sh").c_str(), 1);
  }

  std::string ReadRing(std::size_t Count) {
    std::string Got;
    for (int I = 0; I < 200 && Got.size() < Count; ++I) {
      PumpLines(5);
      RunServicePasses(3);
      while (ComCharReady()) Got += static_cast<char>(ComReadChar());
    }
    return Got;
  }

  TempDir Dir;
  int Fds[2] = {-1, -1};
};

TEST_F(Shell, RunsWhileTheCallerLineIsServicedAndRepaintsBothEnds) {
  Comspec(
      "echo $$ > started.tmp && mv started.tmp started\n"
      "while [ ! -e typed ]; do sleep 0.01; done\n");
  PaintBefore();
  const std::string Before = ScreenBytes4000();

  // The caller types while the shell runs, and the telnet line answers a question.
  std::string BeforeShell;
  bool Answered = false;
  std::map<std::string, std::string> Open;  // the shell's descriptors and what they are
  std::thread Caller([&] {
    if (WaitForFile(Dir / "started", 10000)) {
      const std::string Listed = "/proc/" + Trimmed(Dir.Read("started")) + "/fd";
      for (const auto& Entry : std::filesystem::directory_iterator(Listed))
        Open[Entry.path().filename()] = std::filesystem::read_symlink(Entry.path()).string();
      BeforeShell = PeerReadQuiet(Fds[1], 200);
      PeerWrite(Fds[1], "typed meanwhile\xff\xfd\x18"s);  // IAC DO TERMINAL-TYPE
      Answered = PeerRead(Fds[1], 3, 5000) == "\xff\xfc\x18"s;  // IAC WONT TERMINAL-TYPE
    }
    std::ofstream(Dir / "typed");
  });
  DosShell();
  Caller.join();

  EXPECT_TRUE(Answered) << "the telnet line did not answer during the shell";
  EXPECT_NE(TelnetData(BeforeShell).find("Your sysop has dropped to DOS.....\x1b[0;37;40m\r\n"), std::string::npos)
      << BeforeShell;
  EXPECT_EQ(BeforeShell.find("Type EXIT"), std::string::npos);
  EXPECT_EQ(ReadRing(15), "typed meanwhile");
  EXPECT_EQ(GetCurrentDir(), Dir.Path);

  // No descriptor of the door's in the shell: the standard three and the script it reads.
  std::set<std::string> Numbers;
  for (const auto& [Fd, Target] : Open) {
    EXPECT_EQ(Target.find("socket:"), std::string::npos) << Fd << " -> " << Target;
    if (Target != Dir / "shell.sh") Numbers.insert(Fd);
  }
  EXPECT_EQ(Numbers, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Open["0"], "/dev/null") << "no terminal to give the shell here";

  // The local screen, cursor and colour as they were.
  for (int Row = 1; Row <= 23; ++Row)
    for (int Col = 1; Col <= (Row == 23 ? 78 : 80); ++Col) {
      const std::size_t At = static_cast<std::size_t>((Row - 1) * 160 + (Col - 1) * 2);
      ASSERT_EQ(ScreenBytes4000().substr(At, 2), Before.substr(At, 2)) << Col << "," << Row;
    }
  EXPECT_EQ(ConsoleWhereX(), 17);
  EXPECT_EQ(ConsoleWhereY(), 9);
  EXPECT_EQ(TextAttr, 0x1E);
  // The caller's: the same rows again, and nothing of the local message.
  DoorWaits();
  const std::string After = TelnetData(PeerReadQuiet(Fds[1], 200));
  EXPECT_EQ(After.find("Type EXIT"), std::string::npos);
  const std::size_t Clear = After.find("\x1b[2J");
  ASSERT_NE(Clear, std::string::npos) << "the caller's screen is cleared first";
  const std::string Remote = CallerScreen(After.substr(Clear));
  for (int Row = 1; Row <= 23; ++Row)
    for (int Col = 1; Col <= (Row == 23 ? 78 : 80); ++Col) {
      const std::size_t At = static_cast<std::size_t>((Row - 1) * 160 + (Col - 1) * 2);
      ASSERT_EQ(Remote.substr(At, 2), Before.substr(At, 2)) << Col << "," << Row;
    }
  EXPECT_TRUE(After.ends_with(" \b\x1b[9;17H")) << "the caller's cursor goes back too";
}

TEST_F(Shell, WithoutAShellToRunTheRepaintStillRuns) {
  const char* const Cases[] = {"/nonexistent/shell", "/tmp", ""};
  const char* const Login = std::getenv("SHELL");
  const std::string SavedShell = Login != nullptr ? Login : "";
  unsetenv("SHELL");
  for (const char* Program : Cases) {
    SCOPED_TRACE(Program);
    setenv("COMSPEC", Program, 1);
    ResetDoorScreen();
    PaintBefore();
    const std::string Before = ScreenBytes4000();
    DosShell();
    EXPECT_EQ(ScreenBytes4000().substr(0, 160 * 22), Before.substr(0, 160 * 22));
    DoorWaits();
    const std::string Sent = TelnetData(PeerReadQuiet(Fds[1], 100));
    EXPECT_NE(Sent.find("Your sysop has dropped to DOS....."), std::string::npos);
    EXPECT_NE(Sent.find("\x1b[2J"), std::string::npos);
  }
  if (!SavedShell.empty()) setenv("SHELL", SavedShell.c_str(), 1);
}

TEST_F(Shell, RemovedDirectoryEndsTheDoorWithError3) {
  std::filesystem::create_directory(Dir / "node");
  Comspec("rmdir \"$(pwd)\"\n");
  std::filesystem::current_path(Dir / "node");
  try {
    DosShell();
    ADD_FAILURE() << "the shell returned";
  } catch (const ProgramEnd& End) {
    EXPECT_EQ(End.Code, 3);
  }
  EXPECT_FALSE(Dir.Exists("node"));
}

// ALT-D in the chat: the shell, the chat's screen back on both ends, and the chat goes on.
TEST_F(Shell, AltDInsideTheChat) {
  Comspec("exit 0\n");
  for (const char Ch : "ab"s) KeyboardPushKey(static_cast<uint8_t>(Ch));
  KeyboardPushExtended(ScanAltD);
  for (const char Ch : "cd\x1b"s) KeyboardPushKey(static_cast<uint8_t>(Ch));
  ChatMode();
  EXPECT_FALSE(InChat);
  DoorWaits();
  const std::string Sent = TelnetData(PeerReadQuiet(Fds[1], 200));
  // From the shell's clear screen to the chat's: the chat repainted, then "cd" after "ab".
  const std::size_t ShellClear = Sent.find("\x1b[2J", Sent.find("Your sysop has dropped to DOS....."));
  const std::size_t ChatEnd = Sent.rfind("\x1b[2J");
  ASSERT_LT(ShellClear, ChatEnd);
  const std::string Remote = CallerScreen(Sent.substr(ShellClear, ChatEnd - ShellClear));
  EXPECT_EQ(Chars(Remote, 1, 1, 5), "abcd ");
  EXPECT_EQ(Chars(Remote, 11, 33, 13), "[ Chat Mode ]");
}
}  // namespace

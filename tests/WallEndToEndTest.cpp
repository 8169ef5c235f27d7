// The built program under a pseudo-terminal: local logon, one entry, quit; the wall
// file it leaves is checked byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/TempDir.h"

namespace {
using Clock = std::chrono::steady_clock;

// The program on the slave side of a pseudo-terminal of 80 by 25, as a sysop's
// terminal; everything it draws is collected.
struct PtyProgram {
  pid_t Pid = -1;
  int Master = -1;
  std::string Output;
  int Status = -1;

  bool Start(const std::string& Directory) {
    winsize Size{};
    Size.ws_row = 25;
    Size.ws_col = 80;
    Pid = forkpty(&Master, nullptr, nullptr, &Size);
    if (Pid < 0) return false;
    if (Pid == 0) {
      if (chdir(Directory.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm", 1);
      unsetenv("QUORVANE_CONSOLE");
      execl(QUORVANE_BINARY, QUORVANE_BINARY, "door.cfg", "/L", static_cast<char*>(nullptr));
      _exit(121);
    }
    return true;
  }

  // Collects output for up to TimeoutMs; false when the program has closed the terminal.
  bool Drain(int TimeoutMs) {
    pollfd Poll{Master, POLLIN, 0};
    if (poll(&Poll, 1, TimeoutMs) <= 0) return true;
    char Buffer[4096];
    const ssize_t N = read(Master, Buffer, sizeof Buffer);
    if (N <= 0) return false;
    Output.append(Buffer, static_cast<std::size_t>(N));
    return true;
  }

  // Waits until Text appears in the output after position From.
  bool WaitFor(const std::string& Text, std::size_t From = 0, int TimeoutMs = 15000) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Output.find(Text, From) == std::string::npos) {
      if (Clock::now() > Deadline || !Drain(50)) return Output.find(Text, From) != std::string::npos;
    }
    return true;
  }

  // Types Keys one at a time, as a person would.
  void Type(const std::string& Keys) {
    for (char C : Keys) {
      if (write(Master, &C, 1) != 1) return;
      Drain(30);
    }
  }

  bool WaitForExit(int TimeoutMs) {
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Clock::now() < Deadline) {
      Drain(50);
      if (waitpid(Pid, &Status, WNOHANG) == Pid) return true;
    }
    return false;
  }

  ~PtyProgram() {
    if (Pid > 0 && waitpid(Pid, &Status, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
    }
    if (Master >= 0) close(Master);
  }
};
}  // namespace

TEST(WallEndToEnd, LocalLogonAddAnEntryAndQuitWritesTheWall) {
  TempDir Dir;
  Dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  PtyProgram Door;
  ASSERT_TRUE(Door.Start(Dir.Path));
  ASSERT_TRUE(Door.WaitFor("enter your name")) << Door.Output;
  Door.Type("Pty Tester\r");
  ASSERT_TRUE(Door.WaitFor("Wall is Clean!")) << Door.Output;
  ASSERT_TRUE(Door.WaitFor("(Q)uit.")) << Door.Output;
  Door.Type("a");
  ASSERT_TRUE(Door.WaitFor("Make your mark!")) << Door.Output;
  Door.Type("Hello from a pty\r\rline three\r\r\r");
  ASSERT_TRUE(Door.WaitFor("save this")) << Door.Output;
  const std::size_t BeforeAnswer = Door.Output.size();
  Door.Type("y");
  ASSERT_TRUE(Door.WaitFor("Quorvane 6.0", BeforeAnswer)) << Door.Output;
  // Taken by the menu once the credits' pause is over.
  Door.Type("q");
  ASSERT_TRUE(Door.WaitForExit(20000)) << Door.Output;
  ASSERT_TRUE(WIFEXITED(Door.Status));
  EXPECT_EQ(WEXITSTATUS(Door.Status), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "Hello from a pty\r\n\r\nline three\r\n\r\n\r\nPty Tester\r\n");
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
}

// SPDX-License-Identifier: MIT
// Hang-ups as a live board sees them, with build/quorvane on real lines: a caller who
// hangs up while the door waits frees the node at once, and the sysop's terminal going
// away leaves the caller's visit alone.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/LinePeer.h"
#include "support/Pty.h"
#include "support/RemoteCaller.h"

namespace {
using namespace std::string_literals;

const std::string Menu = "(A)dd to Wall. (Q)uit. ";
const std::string Carrier = "Loss of Carrier Detected!  Returning to BBS!";
const std::string OldWall = "old\r\n\r\n\r\n\r\n\r\nSomeone\r\n";
const std::string Entry = "one\rtwo\rthree\rfour\rfive\r";
const std::string EntryOnWall = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nJane Q Caller\r\n";

enum class LineKind { Tcp, StdioSocket, StdioPty };

struct Case {
  const char* Name;
  LineKind Kind;
};
const Case Lines[] = {
    {"telnet over loopback TCP", LineKind::Tcp},
    {"standard I/O on a socket", LineKind::StdioSocket},
    {"standard I/O on a pseudo-terminal", LineKind::StdioPty},
};

// A door with a remote caller on one kind of line, at the menu over a wall of one entry.
struct Visit {
  LineKind Kind;
  DoorDirectory Dir;
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;

  explicit Visit(LineKind K) : Kind(K) {
    Dir.Write("Wall.dat", OldWall);
    switch (Kind) {
      case LineKind::Tcp: {
        const int Port = FreeTcpPort();
        Door = std::make_unique<DoorProcess>(
            Dir, std::vector<std::string>{"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"});
        Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port), true);
        break;
      }
      case LineKind::StdioSocket: {
        int Fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
        Door = std::make_unique<DoorProcess>(Dir, std::vector<std::string>{"QUORVANE_COM1=stdio"}, Fds[1]);
        close(Fds[1]);
        Caller = std::make_unique<RemoteCaller>(Fds[0], false);
        break;
      }
      case LineKind::StdioPty: {
        // A BBS-style launcher: the caller's side of a pseudo-terminal is the door's I/O.
        int Master = -1, Slave = -1;
        EXPECT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
        fcntl(Master, F_SETFD, FD_CLOEXEC);
        Door = std::make_unique<DoorProcess>(Dir, std::vector<std::string>{"QUORVANE_COM1=stdio"}, Slave);
        close(Slave);
        Caller = std::make_unique<RemoteCaller>(Master, false);
        break;
      }
    }
  }

  // Hangs up. True when the caller can still read what the door sends afterwards: a
  // socket is only shut for writing, a pseudo-terminal's side is closed.
  bool HangUp() {
    if (Kind == LineKind::StdioPty) {
      Caller->HangUp();
      return false;
    }
    shutdown(Caller->Fd, SHUT_WR);
    return true;
  }
};

TEST(HangUp, WhileTheDoorWaitsEndsItAtOnceWithTheCarrierMessage) {
  struct Prompt {
    const char* Name;
    std::string Keys;   // typed at the menu
    std::string Shown;  // waited for before hanging up (after the menu)
  };
  const Prompt Prompts[] = {
      {"at the menu", "", ""},
      {"in the entry dialogue", "a" "half a li", "half a li"},
  };
  for (const Case& L : Lines)
    for (const Prompt& P : Prompts) {
      SCOPED_TRACE(std::string(L.Name) + ", " + P.Name);
      Visit V(L.Kind);
      ASSERT_TRUE(V.Caller->WaitFor(Menu)) << V.Caller->Seen;
      V.Caller->Send(P.Keys);
      ASSERT_TRUE(P.Shown.empty() || V.Caller->WaitFor(P.Shown)) << V.Caller->Seen;
      if (V.HangUp()) {
        EXPECT_TRUE(V.Caller->WaitFor(Carrier, 5000)) << V.Caller->Seen;
        EXPECT_TRUE(V.Caller->WaitForHangUp(5000));
      }
      // Found by the inactivity guard, this would take over three minutes.
      EXPECT_EQ(V.Door->Wait(10000), 0);
      EXPECT_EQ(V.Dir.Read("Wall.dat"), OldWall);
    }
}

TEST(HangUp, WhatTheCallerSentBeforeHangingUpIsActedOnFirst) {
  // An entry, its save answer and the quit in one write, then the hang-up: the door
  // reads it all, saves the wall and ends through the menu, not on the carrier.
  for (const Case& L : Lines) {
    SCOPED_TRACE(L.Name);
    Visit V(L.Kind);
    ASSERT_TRUE(V.Caller->WaitFor(Menu)) << V.Caller->Seen;
    V.Caller->Send("a" + Entry + "y" + "q");
    // A pseudo-terminal's hang-up flushes what its input queue still holds: the door
    // can only have what it read before, so the keys are given time to reach it there.
    if (L.Kind == LineKind::StdioPty) usleep(300'000);
    const bool CanRead = V.HangUp();
    EXPECT_EQ(V.Door->Wait(15000), 0);
    EXPECT_EQ(V.Dir.Read("Wall.dat"), OldWall + EntryOnWall);
    if (CanRead) {
      V.Caller->WaitForHangUp(5000);
      EXPECT_EQ(V.Caller->Seen.find(Carrier), std::string::npos);
    }
  }
}

TEST(HangUp, SighupAtAPromptIsALossOfCarrier) {
  // What a BBS sends when its caller hangs up; the socket itself stays open, so the
  // caller's side still reads the door's last words.
  Visit V(LineKind::Tcp);
  ASSERT_TRUE(V.Caller->WaitFor(Menu)) << V.Caller->Seen;
  V.Caller->Send("a");
  ASSERT_TRUE(V.Caller->WaitFor("Make your mark!")) << V.Caller->Seen;
  kill(V.Door->Pid, SIGHUP);
  EXPECT_TRUE(V.Caller->WaitFor(Carrier, 5000)) << V.Caller->Seen;
  EXPECT_EQ(V.Door->Wait(10000), 0);
}

// Processor time the process has used so far, in clock ticks.
long CpuTicks(pid_t Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(Stat)), {});
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
  std::string Field;
  long UserTicks = 0, SystemTicks = 0;
  for (int N = 3; Fields >> Field; ++N) {
    if (N == 14) UserTicks = std::stol(Field);
    if (N == 15) {
      SystemTicks = std::stol(Field);
      break;
    }
  }
  return UserTicks + SystemTicks;
}

TEST(SysopTerminalGone, CallerVisitGoesOnWithoutSpinning) {
  // The door on the sysop's terminal (its controlling terminal), drawn on or left alone,
  // the caller on TCP; the sysop closes the window at the menu, which hangs the terminal
  // up and sends SIGHUP.
  for (const bool Drawn : {true, false}) {
    SCOPED_TRACE(Drawn ? "sysop screen drawn" : "QUORVANE_CONSOLE=none");
    DoorDirectory Dir;
    const int Port = FreeTcpPort();
    PtyOptions Options;
    Options.Argv = {QUORVANE_BINARY, "door.cfg"};
    Options.Cwd = Dir.Path;
    Options.Env = {{"QUORVANE_COM1", "tcp:127.0.0.1:" + std::to_string(Port)}};
    if (Drawn)
      Options.Unset = {"QUORVANE_CONSOLE"};
    else
      Options.Env.push_back({"QUORVANE_CONSOLE", "none"});
    PtyProcess Sysop;
    ASSERT_TRUE(Sysop.Start(Options)) << Sysop.Error();
    RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
    ASSERT_TRUE(Caller.WaitFor(Menu)) << Caller.Seen;
    if (Drawn) {
      ASSERT_TRUE(Sysop.WaitForText("(A)dd to Wall", 5000));
    }
    Sysop.CloseTerminal();

    // Half a second for the hang-up to arrive, then a second of watching: a door that
    // spins on the dead terminal uses the whole of it.
    usleep(500'000);
    const long Before = CpuTicks(Sysop.ProcessId());
    usleep(1'000'000);
    const long Used = CpuTicks(Sysop.ProcessId()) - Before;
    EXPECT_LT(Used, sysconf(_SC_CLK_TCK) / 5) << "ticks used in a second with nothing to do";

    // The caller is served to the end.
    Caller.Send("a");
    ASSERT_TRUE(Caller.WaitFor("Make your mark!")) << Caller.Seen;
    Caller.Send(Entry);
    ASSERT_TRUE(Caller.WaitFor("five")) << Caller.Seen;
    ASSERT_TRUE(Caller.WaitFor("/n)")) << Caller.Seen;
    Caller.Send("y");
    ASSERT_TRUE(Caller.WaitFor(Menu)) << Caller.Seen;
    EXPECT_EQ(Caller.Seen.find(Carrier), std::string::npos);
    Caller.Send("q");
    EXPECT_TRUE(Caller.WaitForHangUp(15000));
    EXPECT_EQ(Sysop.WaitExit(15000), 0);
    EXPECT_EQ(Dir.Read("Wall.dat"), EntryOnWall);
  }
}

TEST(SysopTerminalGone, ALaterSighupIsStillTheCallers) {
  // The terminal's own SIGHUPs come with its hang-up; one a BBS sends seconds later
  // tells of the caller hanging up.
  DoorDirectory Dir;
  const int Port = FreeTcpPort();
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "door.cfg"};
  Options.Cwd = Dir.Path;
  Options.Env = {{"QUORVANE_COM1", "tcp:127.0.0.1:" + std::to_string(Port)}, {"QUORVANE_CONSOLE", "none"}};
  PtyProcess Sysop;
  ASSERT_TRUE(Sysop.Start(Options)) << Sysop.Error();
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_TRUE(Caller.WaitFor(Menu)) << Caller.Seen;
  Sysop.CloseTerminal();
  usleep(6'000'000);
  Caller.ReadFor(200);
  EXPECT_EQ(Caller.Seen.find(Carrier), std::string::npos);
  kill(Sysop.ProcessId(), SIGHUP);
  EXPECT_TRUE(Caller.WaitFor(Carrier, 5000)) << Caller.Seen;
  EXPECT_EQ(Sysop.WaitExit(10000), 0);
}
}  // namespace

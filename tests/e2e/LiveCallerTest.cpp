// SPDX-License-Identifier: MIT
// A caller on a live board, against the real line backends (a loopback TCP socket
// handed over as a descriptor, the TCP listener with telnet, the door's standard I/O,
// a pseudo-terminal as the serial device): bytes the caller sent before the ANSI
// probe, a hang-up right after a key, and a burst of keys larger than the receive ring.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LinePeer.h"
#include "support/RemoteCaller.h"

namespace {
const std::string Quit = "(Q)uit. ";

enum class Kind { Socket, Telnet, Stdio, Pty };

// A case's name as the test's name: its words run together.
template <class Case>
std::string Named(const testing::TestParamInfo<Case>& Info) {
  std::string Name;
  for (const char* P = Info.param.Name; *P != '\0'; ++P)
    if (std::isalnum(static_cast<unsigned char>(*P))) Name += *P;
  return Name;
}

void CloseOnExec(int Fd) { fcntl(Fd, F_SETFD, FD_CLOEXEC); }

std::size_t Count(const std::string& Text, const std::string& Part) {
  std::size_t N = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size())) ++N;
  return N;
}

// The door on a line of kind K with its caller. Early is in the kernel's buffer for the
// line before the door starts (the telnet listener has no caller yet then: Early is
// sent as soon as it has one).
struct Visit {
  DoorDirectory Dir;
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;
  int PtySlave = -1;  // held open so that the bytes written before the door stay queued

  Visit(Kind K, const std::string& Early = "") {
    Dir.Write("qvane.cfg", "9\r\n11\r\n13\r\n10\r\ntitle.ans\r\ntitle.asc\r\n");
    Dir.Write("title.ans", "ANSI TITLE\r\n");
    Dir.Write("title.asc", "PLAIN TITLE\r\n");
    std::vector<std::string> Env = {"QUORVANE_CONSOLE=none"};
    int CallerFd = -1, DoorFd = -1, Stdio = -1, TelnetPort = 0;
    switch (K) {
      case Kind::Socket: {
        int Port = 0;
        const int Listener = ListenLoopback(Port);
        CallerFd = ConnectLoopback(Port);
        DoorFd = accept(Listener, nullptr, nullptr);
        close(Listener);
        Env.push_back("QUORVANE_COM1=fd:" + std::to_string(DoorFd));
        break;
      }
      case Kind::Telnet:
        TelnetPort = FreeTcpPort();
        Env.push_back("QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(TelnetPort));
        break;
      case Kind::Stdio: {
        int Fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, Fds);
        CallerFd = Fds[0];
        DoorFd = Stdio = Fds[1];
        Env.push_back("QUORVANE_COM1=stdio");
        break;
      }
      case Kind::Pty: {
        CallerFd = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(CallerFd);
        unlockpt(CallerFd);
        const std::string Name = ptsname(CallerFd);
        PtySlave = open(Name.c_str(), O_RDWR | O_NOCTTY);
        CloseOnExec(PtySlave);
        termios T{};
        tcgetattr(PtySlave, &T);
        cfmakeraw(&T);
        tcsetattr(PtySlave, TCSANOW, &T);
        Env.push_back("QUORVANE_COM1=" + Name);
        break;
      }
    }
    if (CallerFd >= 0) {
      CloseOnExec(CallerFd);
      Caller = std::make_unique<RemoteCaller>(CallerFd, false);
      Caller->Send(Early);
    }
    Door = std::make_unique<DoorProcess>(Dir, Env, Stdio, std::vector<std::string>{QUORVANE_BINARY, "door.cfg"},
                                         std::vector<int>{K == Kind::Socket ? DoorFd : -1});
    if (DoorFd >= 0) close(DoorFd);
    if (K == Kind::Telnet) {
      Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(TelnetPort), true);
      Caller->Send(Early);
    }
  }
  ~Visit() {
    Caller.reset();
    if (PtySlave >= 0) close(PtySlave);
  }
};

struct EarlyCase {
  friend void PrintTo(const EarlyCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  Kind Line;
  const char* Early;   // sent before the probe
  const char* Answer;  // the terminal's answer to the probe; empty: none
  const char* Title;
};

class EarlyBytes : public testing::TestWithParam<EarlyCase> {};

// The LF of the CR LF that started the door, then the real report: the ANSI title,
// and the report is no keys at the menu. An early report and no answer to the probe:
// the plain title.
TEST_P(EarlyBytes, ReachTheDoorBeforeTheProbeAndAreNoAnswerToIt) {
  const EarlyCase& C = GetParam();
  Visit V(C.Line, C.Early);
  V.Caller->ProbeAnswer = C.Answer;
  ASSERT_TRUE(V.Caller->WaitFor(C.Title)) << V.Caller->Seen;
  ASSERT_TRUE(V.Caller->WaitFor(Quit)) << V.Caller->Seen;
  V.Caller->ReadFor(500);
  V.Caller->ReadFor(100);
  EXPECT_EQ(Count(V.Caller->Seen, Quit), 1u) << V.Caller->Seen;
  EXPECT_EQ(Count(V.Caller->Seen, "TITLE"), 1u);
  V.Caller->Send("q");
  EXPECT_EQ(V.Door->Wait(15000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EarlyBytes,
    testing::Values(EarlyCase{"socket LF then report", Kind::Socket, "\n", "\x1b[12;40R", "ANSI TITLE"},
                    EarlyCase{"stdio LF then report", Kind::Stdio, "\n", "\x1b[12;40R", "ANSI TITLE"},
                    EarlyCase{"pty LF then report", Kind::Pty, "\n", "\x1b[12;40R", "ANSI TITLE"},
                    EarlyCase{"socket early report only", Kind::Socket, "\x1b[5;5R", "", "PLAIN TITLE"},
                    EarlyCase{"stdio early report only", Kind::Stdio, "\x1b[5;5R", "", "PLAIN TITLE"},
                    EarlyCase{"pty early report only", Kind::Pty, "\x1b[5;5R", "", "PLAIN TITLE"}),
    Named<EarlyCase>);

struct KindCase {
  friend void PrintTo(const KindCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  Kind Line;
};

class OnEveryLine : public testing::TestWithParam<KindCase> {};

// A key and the hang-up together: the page the key draws again is followed by the
// carrier test at the start of the next wait, or by the wait, which sees the hang-up.
TEST_P(OnEveryLine, HangUpRightAfterAKeyEndsTheDoorAtOnce) {
  for (int Run = 0; Run < 4; ++Run) {
    SCOPED_TRACE("run " + std::to_string(Run));
    Visit V(GetParam().Line);
    ASSERT_TRUE(V.Caller->WaitFor(Quit)) << V.Caller->Seen;
    V.Caller->Send("x");
    V.Caller->HangUp();
    const int64_t Start = SteadyMs();
    EXPECT_EQ(V.Door->Wait(20000), 0);
    EXPECT_LT(SteadyMs() - Start, 5000);
  }
}

// More keys in one write than the receive ring holds: none is lost, the caller is held
// back while the door draws, and the last key quits.
TEST_P(OnEveryLine, KeysBeyondTheRingWaitForTheDoorAndAllAreActedOn) {
  Visit V(GetParam().Line);
  ASSERT_TRUE(V.Caller->WaitFor(Quit)) << V.Caller->Seen;
  V.Caller->Send(std::string(4000, 'X') + "Q");
  ASSERT_TRUE(V.Caller->WaitFor("Quorvane 6.0", 120000)) << V.Caller->Seen.substr(V.Caller->Seen.size() - 2000);
  EXPECT_EQ(Count(V.Caller->Seen, Quit), 4001u);
  EXPECT_EQ(V.Door->Wait(15000), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, OnEveryLine,
                         testing::Values(KindCase{"socket", Kind::Socket}, KindCase{"telnet", Kind::Telnet},
                                         KindCase{"stdio", Kind::Stdio}, KindCase{"pty", Kind::Pty}),
                         Named<KindCase>);
}  // namespace

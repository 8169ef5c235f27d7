// SPDX-License-Identifier: MIT
// The console of a headless door on its Unix-domain socket: the protocol's pieces, the
// rules for the socket's place, and whole doors with a loopback caller watched and
// helped by monitors (a protocol peer, and quorvane --attach on a pseudo-terminal).
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/console/MonitorProtocol.h"
#include "platform/pc/Keyboard.h"
#include "support/MonitorPeer.h"
#include "support/Pty.h"
#include "support/RemoteCaller.h"
#include "support/TempDir.h"

namespace {
const std::string Quit = "(Q)uit. ";

bool Exists(const std::string& Path) {
  struct stat St{};
  return lstat(Path.c_str(), &St) == 0;
}

sockaddr_un UnixAddress(const std::string& Path) {
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
  return A;
}

// A stand-in door's socket on Path, with room for Backlog connections it has not taken.
int ListeningSocket(const std::string& Path, int Backlog) {
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un A = UnixAddress(Path);
  return bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) == 0 && listen(Fd, Backlog) == 0 ? Fd : -1;
}

TEST(MonitorProtocol, GreetingLines) {
  struct Case {
    std::string Bytes;
    GreetingKind Kind;
    int Version;
    std::string Left;  // what stays in the buffer
  };
  const Case Cases[] = {
      {"QUORVANE-MONITOR 1\nR", GreetingKind::Version, 1, "R"},
      {"QUORVANE-MONITOR 17\n", GreetingKind::Version, 17, ""},
      {"QUORVANE-MONITOR 1", GreetingKind::Incomplete, 0, "QUORVANE-MONITOR 1"},
      {"QUORVANE-MONITOR refused: not you\n", GreetingKind::Refused, 0, ""},
      {"QUORVANE-MONITOR one\n", GreetingKind::Garbage, 0, ""},
      {"QUORVANE-MONITOR\n", GreetingKind::Garbage, 0, ""},
      {"SSH-2.0-OpenSSH\n", GreetingKind::Garbage, 0, ""},
      {std::string(300, 'x'), GreetingKind::Garbage, 0, std::string(300, 'x')},  // no line end in sight
  };
  for (const Case& C : Cases) {
    std::string Buffer = C.Bytes;
    const Greeting G = TakeGreeting(Buffer);
    EXPECT_EQ(G.Kind, C.Kind) << C.Bytes;
    EXPECT_EQ(G.Version, C.Version) << C.Bytes;
    EXPECT_EQ(Buffer, C.Left) << C.Bytes;
  }
  std::string Refusal = MonitorRefusal("only the door's own user\nand root");
  const Greeting G = TakeGreeting(Refusal);
  EXPECT_EQ(G.Kind, GreetingKind::Refused);
  EXPECT_EQ(G.Reason, "only the door's own user and root");
  std::string Mine = MonitorGreeting();
  EXPECT_EQ(TakeGreeting(Mine).Version, MonitorProtocolVersion);
}

TEST(MonitorProtocol, FramesArriveWholeWhateverTheReadsCut) {
  std::string Wire;
  AppendFrame(Wire, FrameKeys, std::string("\0\x44q", 3));
  AppendFrame(Wire, FrameRows, std::string(2 + 25 * 160, '\xb0'));  // a length above 255
  AppendFrame(Wire, FrameWatch, "");
  std::string Buffer;
  std::vector<Frame> Got;
  for (char Byte : Wire) {  // one byte a read: the worst a socket does
    Buffer += Byte;
    for (Frame F; TakeFrame(Buffer, F);) Got.push_back(F);
  }
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Got[0].Type, FrameKeys);
  EXPECT_EQ(Got[0].Payload, std::string("\0\x44q", 3));
  EXPECT_EQ(Got[1].Payload.size(), 2u + 25 * 160);
  EXPECT_EQ(Got[2].Type, FrameWatch);
  EXPECT_TRUE(Got[2].Payload.empty());
  EXPECT_TRUE(Buffer.empty());
}

TEST(MonitorProtocol, SocketPathFromTheSetting) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  std::string Error;
  // By default one socket per visit: doors of equal nodes (two boards, or a door left
  // running on the node) are told apart by their process ids.
  EXPECT_EQ(MonitorSocketPath(nullptr, 3, 4242, Error), "/run/user/1000/quorvane/node3-4242.sock");
  EXPECT_EQ(MonitorSocketPath("", 3, 4242, Error), "/run/user/1000/quorvane/node3-4242.sock");
  EXPECT_EQ(MonitorSocketPath("unix:/srv/bbs/node%N/console.sock", 12, 7, Error), "/srv/bbs/node12/console.sock");
  EXPECT_EQ(MonitorSocketPath("unix:/srv/bbs/n%N-%P.sock", 12, 7, Error), "/srv/bbs/n12-7.sock");
  EXPECT_EQ(MonitorSocketPath("unix:/srv/bbs/%Q%N%", 2, 7, Error), "/srv/bbs/%Q2%");
  EXPECT_EQ(MonitorSocketPath("none", 1, 7, Error), "");
  EXPECT_EQ(Error, "");
  EXPECT_EQ(MonitorSocketPath("tcp:127.0.0.1:9", 1, 7, Error), "");
  EXPECT_NE(Error.find("not understood"), std::string::npos) << Error;
  EXPECT_EQ(MonitorSocketPath("unix:", 1, 7, Error), "");
  EXPECT_NE(Error, "");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(MonitorSocketPath(nullptr, 1, 7, Error), "/tmp/quorvane-" + std::to_string(geteuid()) + "/node1-7.sock");

  // A path of the sysop's without the process id, when another door holds it.
  EXPECT_EQ(MonitorPatternWithPid("/srv/node%N.sock"), "/srv/node%N-%P.sock");
  EXPECT_EQ(MonitorPatternWithPid("/srv/node%N/console"), "/srv/node%N/console-%P");
  EXPECT_EQ(MonitorPatternWithPid("/srv/%P/node%N.sock"), "/srv/%P/node%N-%P.sock");  // the name tells it
  EXPECT_EQ(MonitorPatternWithPid("/srv/n%N-%P.sock"), "/srv/n%N-%P.sock");
}

TEST(MonitorProtocol, SocketNamesOfAPatternAndTheirProcess) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
    long Pid;
  };
  const Case Cases[] = {
      {"/run/q/node%N-%P.sock", "node1-4242.sock", true, 4242},
      {"/run/q/node%N-%P.sock", "node12-7.sock", true, 7},
      {"/run/q/node%N-%P.sock", "node1-4242.sock.lock", false, -1},
      {"/run/q/node%N-%P.sock", "node1.sock", false, -1},
      {"/run/q/node%N-%P.sock", "node-4242.sock", false, -1},
      {"/run/q/node%N-%P.sock", "node1-42x.sock", false, -1},
      {"/run/q/node%N-%P.sock", "wall.sock", false, -1},
      {"console-%P", "console-99", true, 99},
      {"/srv/node%N.sock", "node3.sock", true, -1},  // no process id in it
  };
  for (const Case& C : Cases) {
    long Pid = 0;
    EXPECT_EQ(MonitorNameMatches(C.Pattern, C.Name, Pid), C.Matches) << C.Pattern << " " << C.Name;
    if (C.Matches) {
      EXPECT_EQ(Pid, C.Pid) << C.Name;
    }
  }
}

TEST(MonitorProtocol, OnlyTheDoorsUserAndRootMayAttach) {
  EXPECT_TRUE(MonitorPeerAllowed(1000, 1000));
  EXPECT_TRUE(MonitorPeerAllowed(0, 1000));
  EXPECT_FALSE(MonitorPeerAllowed(1001, 1000));
  EXPECT_FALSE(MonitorPeerAllowed(65534, 0));
  EXPECT_TRUE(MonitorPeerAllowed(0, 0));
}

TEST(MonitorProtocol, DirectoryMustBePrivate) {
  TempDir Dir;
  std::string Why;
  // Missing: made, closed to everybody else.
  ASSERT_TRUE(MonitorDirectoryUsable(Dir / "new", Why)) << Why;
  struct stat St{};
  ASSERT_EQ(stat((Dir / "new").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_TRUE(MonitorDirectoryUsable(Dir / "new", Why)) << Why;

  struct Case {
    std::string Name;
    mode_t Mode;
    std::string Reason;
  };
  const Case Cases[] = {{"group", 0750, "open to group or others"}, {"world", 0707, "open to group or others"}};
  for (const Case& C : Cases) {
    mkdir((Dir / C.Name).c_str(), 0700);
    chmod((Dir / C.Name).c_str(), C.Mode);
    EXPECT_FALSE(MonitorDirectoryUsable(Dir / C.Name, Why)) << C.Name;
    EXPECT_NE(Why.find(C.Reason), std::string::npos) << Why;
  }
  // A link is not followed: it could lead anywhere.
  symlink((Dir / "new").c_str(), (Dir / "link").c_str());
  EXPECT_FALSE(MonitorDirectoryUsable(Dir / "link", Why));
  EXPECT_NE(Why.find("not a directory"), std::string::npos) << Why;
  Dir.Write("file", "x");
  EXPECT_FALSE(MonitorDirectoryUsable(Dir / "file", Why));
  if (geteuid() == 0) {
    mkdir((Dir / "theirs").c_str(), 0700);
    ASSERT_EQ(chown((Dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MonitorDirectoryUsable(Dir / "theirs", Why));
    EXPECT_NE(Why.find("belongs to another user"), std::string::npos) << Why;
  }
}

// The door for a telnet caller on loopback TCP, without a terminal; its console socket
// in the default place under XDG_RUNTIME_DIR unless the environment says otherwise.
struct HeadlessDoor {
  DoorDirectory Dir;
  int Port = FreeLoopbackPort();
  std::string Socket;
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;

  explicit HeadlessDoor(std::vector<std::string> Env = {}, const std::string& SocketPath = "") {
    Env.push_back("QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port));
    Door = std::make_unique<DoorProcess>(Dir, Env);
    std::string Runtime = Dir.Path;
    for (const std::string& E : Env)
      if (E.rfind("XDG_RUNTIME_DIR=", 0) == 0) Runtime = E.substr(16);
    Socket = SocketPath.empty() ? Runtime + "/quorvane/" + DefaultSocketName(1, Door->Pid) : SocketPath;
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port), true);
  }
  bool AtMenu() { return Caller->Fd >= 0 && Caller->WaitFor(Quit); }
  std::string Errors() const { return Dir.Read("door.err"); }
};

TEST(MonitorEndToEnd, MonitorsWatchAndHelpTheCaller) {
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  struct stat St{};
  ASSERT_EQ(stat(D.Socket.c_str(), &St), 0) << D.Errors();
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((D.Dir.Path + "/quorvane").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);

  MonitorPeer A;
  ASSERT_TRUE(A.Attach(D.Socket)) << D.Errors();
  EXPECT_EQ(A.Node, 1);
  EXPECT_EQ(A.Name, "Jane Q Caller");
  EXPECT_EQ(A.Minutes, 0);
  // The current screen at once: the caller's page and the sysop's status rows.
  ASSERT_TRUE(A.WaitForText("Wall is Clean! Try adding to it.")) << A.Screen();
  EXPECT_EQ(A.Line(24).rfind(" Jane Q Caller ", 0), 0u) << A.Line(24);
  EXPECT_NE(A.Line(25).find("(38400)"), std::string::npos) << A.Line(25);
  EXPECT_NE(A.Line(25).find("Time Left : 60"), std::string::npos) << A.Line(25);
  EXPECT_EQ(A.Cells[23 * 160 + 3], 0x70);  // black on grey

  // The sysop's keys act as at the PC's keyboard.
  A.Extended(ScanHome);
  ASSERT_TRUE(A.WaitForText("[F6] Take 5 Minutes")) << A.Screen();
  A.Extended(ScanHome);
  ASSERT_TRUE(A.WaitForText("[HOME] For Help")) << A.Screen();
  A.Extended(ScanF7);
  ASSERT_TRUE(A.WaitForText("Time Left : 65")) << A.Screen();
  EXPECT_FALSE(D.Caller->Seen.find("Take 5 Minutes") != std::string::npos) << "the status rows reached the caller";

  // A second monitor at the same time; each sees what the caller does.
  MonitorPeer B;
  ASSERT_TRUE(B.Attach(D.Socket));
  ASSERT_TRUE(B.WaitForText("Time Left : 65")) << B.Screen();
  D.Caller->Send("a");
  ASSERT_TRUE(D.Caller->WaitFor("Make your mark!"));
  D.Caller->Send("Kilroy");
  ASSERT_TRUE(A.WaitForText("Kilroy")) << A.Screen();
  ASSERT_TRUE(B.WaitForText("Kilroy")) << B.Screen();
  // An ordinary key of either monitor is typed as if at the local keyboard.
  B.Keys(" was here");
  ASSERT_TRUE(D.Caller->WaitFor(" was here")) << D.Caller->Seen;
  ASSERT_TRUE(A.WaitForText("Kilroy was here")) << A.Screen();

  // Detaching leaves the door running; attaching again shows the screen as it is now.
  A.Detach();
  D.Caller->Send("!");
  ASSERT_TRUE(B.WaitForText("Kilroy was here!")) << B.Screen();
  MonitorPeer Again;
  ASSERT_TRUE(Again.Attach(D.Socket));
  ASSERT_TRUE(Again.WaitForText("Kilroy was here!")) << Again.Screen();
  EXPECT_EQ(Again.Row, B.Row);
  EXPECT_EQ(Again.Column, B.Column);

  // F9 from a monitor ends the door; every monitor is told the exit code.
  Again.Extended(ScanF9);
  EXPECT_TRUE(Again.WaitUntil([&] { return Again.EndCode >= 0; })) << Again.Screen();
  EXPECT_TRUE(B.WaitUntil([&] { return B.EndCode >= 0; }));
  EXPECT_EQ(Again.EndCode, 0);
  EXPECT_EQ(B.EndCode, 0);
  EXPECT_EQ(D.Door->Wait(10000), 0);
  EXPECT_FALSE(Exists(D.Socket));
  EXPECT_EQ(D.Errors(), "quorvane: Waiting for a caller on tcp:127.0.0.1:" + std::to_string(D.Port) + "\n");
}

TEST(MonitorEndToEnd, MonitorThatStopsReadingHoldsNothingUpAndCatchesUp) {
  // A long title, coloured line after line: far more screens than any monitor needs.
  // How often screens go out, and how little a stalled monitor is sent, the fake clock
  // shows in MonitorServerTest; here a real door and a real caller.
  std::string Title;
  for (int I = 0; Title.size() < 600'000; ++I) {
    std::string Line = "\x1b[1;3" + std::to_string(1 + I % 7) + "m" + std::to_string(I) + " ";
    while (Line.size() < 78) Line += static_cast<char>(0xB0 + I % 3);
    Title += Line + "\r\n";
  }
  Title += "END-OF-TITLE\r\n";
  // The caller on the door's standard I/O with little room in between, so the door
  // shows the title at the pace the caller reads it.
  DoorDirectory Dir;
  Dir.Write("title.ans", Title);
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  int Room = 16384;
  setsockopt(Fds[1], SOL_SOCKET, SO_SNDBUF, &Room, sizeof Room);
  DoorProcess Door(Dir, {"QUORVANE_COM1=stdio"}, Fds[1]);
  close(Fds[1]);
  RemoteCaller Caller(Fds[0], false);
  const std::string Socket = Dir.Path + "/quorvane/" + DefaultSocketName(1, Door.Pid);
  ASSERT_TRUE(Caller.WaitFor("<ENTER> to continue")) << Caller.Seen;
  MonitorPeer Stalled, Reading;
  ASSERT_TRUE(Stalled.Attach(Socket));
  ASSERT_TRUE(Stalled.WaitForText("<ENTER> to continue")) << Stalled.Screen();
  ASSERT_TRUE(Reading.Attach(Socket));
  ASSERT_TRUE(Reading.WaitForText("<ENTER> to continue")) << Reading.Screen();

  // The stalled monitor reads nothing while the whole title goes to the caller.
  Caller.Reserve(2 * Title.size());
  std::atomic<bool> Shown{false};
  std::thread Watcher([&] {
    while (!Shown) Reading.Pump(10);
  });
  Caller.Send("N");
  ASSERT_TRUE(Caller.WaitFor("END-OF-TITLE", 60000));
  ASSERT_TRUE(Caller.WaitFor(Quit)) << "the door stopped after the title";
  Shown = true;
  Watcher.join();
  ASSERT_TRUE(Reading.WaitForText("(Q)uit.")) << Reading.Screen();

  // Reading again, it is brought to the screen as it is now.
  ASSERT_TRUE(Stalled.WaitForText("(Q)uit.")) << Stalled.Screen();
  EXPECT_EQ(Stalled.Screen(), Reading.Screen());
  Caller.Send("q");
  EXPECT_EQ(Door.Wait(15000), 0);
}

enum class End { CallerQuits, CarrierLoss, F9, Terminate };

std::string EndName(const ::testing::TestParamInfo<End>& Info) {
  static const char* const Names[] = {"CallerQuits", "CarrierLoss", "F9", "Sigterm"};
  return Names[static_cast<int>(Info.param)];
}

class MonitorDoorEnd : public ::testing::TestWithParam<End> {};

TEST_P(MonitorDoorEnd, SocketIsGoneAndTheMonitorToldTheCode) {
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(D.Socket)) << D.Errors();
  ASSERT_TRUE(M.WaitForText("(Q)uit.")) << M.Screen();
  switch (GetParam()) {
    case End::CallerQuits: D.Caller->Send("q"); break;
    case End::CarrierLoss: kill(D.Door->Pid, SIGHUP); break;  // the BBS's word for a hang-up
    case End::F9: M.Extended(ScanF9); break;
    case End::Terminate: kill(D.Door->Pid, SIGTERM); break;
  }
  EXPECT_TRUE(M.WaitUntil([&] { return M.EndCode >= 0; })) << M.Screen();
  EXPECT_EQ(M.EndCode, 0);
  EXPECT_FALSE(M.Pump(2000)) << "the door kept the monitor's connection";
  EXPECT_EQ(D.Door->Wait(10000), 0);
  EXPECT_FALSE(Exists(D.Socket));
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, MonitorDoorEnd,
                         ::testing::Values(End::CallerQuits, End::CarrierLoss, End::F9, End::Terminate), EndName);

TEST(MonitorEndToEnd, SocketIsGoneAfterAnEndingSignal) {
  // A signal the door does not handle ends it as the signal would, socket removed.
  for (const int Signal : {SIGUSR1, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(Signal);
    HeadlessDoor D;
    ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
    MonitorPeer M;
    ASSERT_TRUE(M.Attach(D.Socket));
    kill(D.Door->Pid, Signal);
    EXPECT_EQ(D.Door->Wait(10000), 128 + Signal);
    EXPECT_FALSE(Exists(D.Socket));
    EXPECT_FALSE(M.WaitUntil([] { return false; }, 2000)) << "the monitor's connection stayed open";
    EXPECT_TRUE(M.Closed);
  }
}

TEST(MonitorEndToEnd, AnotherUserIsRefusedByCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  ASSERT_TRUE(Exists(D.Socket));
  // Open the way through the file modes, so only the credential check stands.
  chmod(D.Dir.Path.c_str(), 0755);
  chmod((D.Dir.Path + "/quorvane").c_str(), 0755);
  chmod(D.Socket.c_str(), 0777);
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    MonitorPeer Stranger;
    if (!Stranger.Connect(D.Socket, 2000)) _exit(3);
    std::string Hello = MonitorGreeting();
    AppendFrame(Hello, FrameWatch, {});
    Stranger.SendRaw(Hello);
    Stranger.WaitUntil([&] { return Stranger.Closed; }, 3000);
    const std::string Seen = Stranger.Hello.Kind == GreetingKind::Refused ? "refused:" + Stranger.Hello.Reason
                                                                           : "screen:" + Stranger.Screen();
    ssize_t Ignored = write(Pipe[1], Seen.data(), Seen.size());
    (void)Ignored;
    _exit(0);
  }
  close(Pipe[1]);
  std::string Seen;
  char Buffer[8192];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Seen.append(Buffer, static_cast<std::size_t>(N));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(Seen, "refused:only the door's own user and root may attach");
  EXPECT_NE(D.Errors().find("refused a monitor of user 65534"), std::string::npos) << D.Errors();
  // The door's own user still gets in.
  MonitorPeer Own;
  ASSERT_TRUE(Own.Attach(D.Socket));
  EXPECT_TRUE(Own.WaitForText("(Q)uit."));
}

TEST(MonitorEndToEnd, DirectoryOpenToOthersIsNotUsed) {
  DoorDirectory Shared;  // only for its path
  const std::string Open = Shared.Path + "/open";
  mkdir(Open.c_str(), 0755);
  chmod(Open.c_str(), 0755);
  HeadlessDoor D({"QUORVANE_CONSOLE=unix:" + Open + "/node%N.sock"}, Open + "/node1.sock");
  // The caller is served all the same.
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  EXPECT_FALSE(Exists(D.Socket));
  EXPECT_NE(D.Errors().find("the directory " + Open + " is open to group or others"), std::string::npos)
      << D.Errors();
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(10000), 0);
}

TEST(MonitorEndToEnd, StaleSocketIsReplacedALiveOneIsNot) {
  // The sysop's own path for node 1, with no process id in it.
  DoorDirectory Shared;
  const std::string Socket = Shared.Path + "/node1.sock";
  {
    // What a door killed outright leaves: a socket file nobody listens on.
    const int S = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    std::strncpy(A.sun_path, Socket.c_str(), sizeof A.sun_path - 1);
    ASSERT_EQ(bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    close(S);
  }
  const std::string Setting = "QUORVANE_CONSOLE=unix:" + Shared.Path + "/node%N.sock";
  HeadlessDoor First({Setting}, Socket);
  ASSERT_TRUE(First.AtMenu()) << First.Caller->Seen;
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(Socket)) << First.Errors();
  ASSERT_TRUE(M.WaitForText("(Q)uit."));

  // A second door of node 1 while the first runs (left running by a BBS that missed its
  // caller's hang-up, say): never the first's socket, and watched all the same.
  HeadlessDoor Second({Setting}, Socket);
  ASSERT_TRUE(Second.AtMenu()) << Second.Caller->Seen;
  const std::string Beside = Shared.Path + "/" + DefaultSocketName(1, Second.Door->Pid);
  EXPECT_NE(Second.Errors().find("another door is serving its console on " + Socket + "; this door serves it on " +
                                 Beside),
            std::string::npos)
      << Second.Errors();
  MonitorPeer OfSecond;
  ASSERT_TRUE(OfSecond.Attach(Beside)) << Second.Errors();
  Second.Caller->Send("a");
  ASSERT_TRUE(OfSecond.WaitForText("Make your mark!")) << OfSecond.Screen();
  EXPECT_FALSE(M.Shows("Make your mark!")) << M.Screen();
  Second.Caller->HangUp();
  EXPECT_EQ(Second.Door->Wait(10000), 0);
  EXPECT_FALSE(Exists(Beside));
  EXPECT_FALSE(Exists(Beside + ".lock"));
  // The first door's socket survived the second door, start and end.
  MonitorPeer Later;
  ASSERT_TRUE(Later.Attach(Socket)) << First.Errors();
  EXPECT_TRUE(Later.WaitForText("(Q)uit."));
  EXPECT_EQ(Later.Name, "Jane Q Caller");
  First.Caller->Send("q");
  EXPECT_EQ(First.Door->Wait(10000), 0);
  EXPECT_FALSE(Exists(Socket));
  EXPECT_FALSE(Exists(Socket + ".lock"));
}

TEST(MonitorEndToEnd, SocketsOfDoorsKilledOutrightAreRemovedByTheNext) {
  DoorDirectory Runtime;
  const std::string Xdg = "XDG_RUNTIME_DIR=" + Runtime.Path;
  const std::string Place = Runtime.Path + "/quorvane/";
  HeadlessDoor Killed({Xdg}, "");
  ASSERT_TRUE(Killed.AtMenu()) << Killed.Caller->Seen;
  const std::string Left = Place + DefaultSocketName(1, Killed.Door->Pid);
  ASSERT_TRUE(Exists(Left)) << Killed.Errors();
  kill(Killed.Door->Pid, SIGKILL);
  Killed.Door->Wait(10000);
  ASSERT_TRUE(Exists(Left));
  ASSERT_TRUE(Exists(Left + ".lock"));
  // A socket of the sysop's own in the directory is none of the door's business.
  Runtime.Write("quorvane/notes.sock", "");

  HeadlessDoor Next({Xdg}, "");
  ASSERT_TRUE(Next.AtMenu()) << Next.Caller->Seen;
  EXPECT_TRUE(Exists(Place + DefaultSocketName(1, Next.Door->Pid))) << Next.Errors();
  EXPECT_FALSE(Exists(Left));
  EXPECT_FALSE(Exists(Left + ".lock"));
  EXPECT_TRUE(Exists(Place + "notes.sock"));
  Next.Caller->Send("q");
  EXPECT_EQ(Next.Door->Wait(10000), 0);
}

TEST(MonitorEndToEnd, MonitorOfAnotherVersionIsRefused) {
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer Future;
  ASSERT_TRUE(Future.Attach(D.Socket, true, "QUORVANE-MONITOR 2\n"));  // the door's greeting comes first
  EXPECT_TRUE(Future.WaitUntil([&] { return Future.Closed; }, 5000));
  EXPECT_EQ(Future.Updates, 0) << "a monitor of another version was sent the screen";
  EXPECT_NE(D.Errors().find("refused a monitor of protocol version 2 (this door speaks version 1)"), std::string::npos)
      << D.Errors();
}

TEST(MonitorEndToEnd, ChatFromAMonitor) {
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(D.Socket));
  ASSERT_TRUE(M.WaitForText("(Q)uit."));
  M.Extended(ScanF10);
  ASSERT_TRUE(M.WaitForText("[ Chat Mode ]")) << M.Screen();
  ASSERT_TRUE(D.Caller->WaitFor(" Chat Mode ")) << D.Caller->Seen;
  M.Keys("Hello from the sysop");
  ASSERT_TRUE(D.Caller->WaitFor("Hello from the sysop")) << D.Caller->Seen;
  ASSERT_TRUE(M.WaitUntil([&] { return M.Line(1) == "Hello from the sysop"; })) << M.Screen();
  D.Caller->Send("Hi sysop\r\nsecond line");
  ASSERT_TRUE(M.WaitUntil([&] { return M.Line(13) == "second line"; })) << M.Screen();
  EXPECT_EQ(M.Line(12), "Hi sysop");
  // ESC from the monitor ends the chat: the menu is back on both ends.
  M.Keys("\x1b");
  ASSERT_TRUE(D.Caller->WaitFor(Quit)) << D.Caller->Seen;
  ASSERT_TRUE(M.WaitUntil([&] { return M.Shows("(Q)uit.") && !M.Shows("Chat Mode"); })) << M.Screen();
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}


TEST(MonitorEndToEnd, KeysComeWholeAndInOrderWhateverTheFramesCut) {
  // A line of the entry typed in frames larger than the keyboard buffer, and a frame
  // that ends in a lone 0 before one that begins with 0x43: no F9 (0 0x43) is made of
  // them, and every key arrives in order.
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(D.Socket));
  D.Caller->Send("a");
  ASSERT_TRUE(D.Caller->WaitFor("Make your mark!")) << D.Caller->Seen;
  std::string Line = "Hi";
  M.Keys("Hi" + std::string(1, '\0'));
  std::string Rest = "C";
  for (int I = 0; Rest.size() < 70; ++I) Rest += static_cast<char>('a' + I % 26);
  M.Keys(Rest.substr(0, 40));
  M.Keys(Rest.substr(40) + "\r");
  Line += Rest;
  ASSERT_TRUE(D.Caller->WaitFor(Line)) << D.Caller->Seen;
  for (int I = 0; I < 4; ++I) D.Caller->Send("\r");
  ASSERT_TRUE(D.Caller->WaitFor("/n)")) << D.Caller->Seen;
  D.Caller->Send("y");
  ASSERT_TRUE(D.Caller->WaitFor(Quit)) << D.Caller->Seen;
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
  EXPECT_EQ(D.Dir.Read("Wall.dat"), Line + "\r\n\r\n\r\n\r\n\r\nJane Q Caller\r\n");
}

TEST(MonitorEndToEnd, ShellThroughTheMonitorThatAskedForIt) {
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer Sysop, Other;
  ASSERT_TRUE(Sysop.Attach(D.Socket));
  ASSERT_TRUE(Other.Attach(D.Socket));
  ASSERT_TRUE(Sysop.WaitForText("(Q)uit."));
  Sysop.Extended(ScanAltD);
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellBegun; })) << Sysop.Screen();
  EXPECT_TRUE(Sysop.Shows("Type EXIT to return to the door.....")) << Sysop.Screen();
  ASSERT_TRUE(D.Caller->WaitFor("Your sysop has dropped to DOS.....")) << D.Caller->Seen;
  // The shell's terminal is the monitor's: what is typed comes back through it.
  Sysop.ShellInput("echo $((6 * 7)) in $(tty)\r");
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellOutput.find("42 in /dev/pts/") != std::string::npos; }))
      << Sysop.ShellOutput;
  EXPECT_FALSE(Other.ShellBegun) << "the shell went to a monitor that did not ask for it";
  // The caller's keys wait, as they did while the PC ran the shell.
  D.Caller->Send("x");
  Sysop.ShellInput("exit\r");
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellEnded; })) << Sysop.ShellOutput;
  // Both ends repainted: the menu again, the shell's lines gone.
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.Shows("(Q)uit.") && !Sysop.Shows("Type EXIT"); })) << Sysop.Screen();
  ASSERT_TRUE(Other.WaitUntil([&] { return Other.Shows("(Q)uit.") && !Other.Shows("Type EXIT"); })) << Other.Screen();
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

// A headless door at the menu, and the monitor Sysop's ALT-D running the shell.
::testing::AssertionResult ShellFromAMonitor(HeadlessDoor& D, MonitorPeer& Sysop) {
  if (!D.AtMenu()) return ::testing::AssertionFailure() << "not at the menu: " << D.Caller->Seen;
  if (!Sysop.Attach(D.Socket)) return ::testing::AssertionFailure() << "no monitor attached";
  Sysop.Extended(ScanAltD);
  if (!Sysop.WaitUntil([&] { return Sysop.ShellBegun; })) return ::testing::AssertionFailure() << Sysop.Screen();
  return ::testing::AssertionSuccess();
}

// The caller hangs up while a monitor's shell runs: the monitor's shell terminal is
// told at once, and the visit ends when the shell does.
TEST(MonitorEndToEnd, CallerHangingUpDuringAMonitorsShellIsToldOnItsTerminal) {
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  MonitorPeer Sysop;
  ASSERT_TRUE(ShellFromAMonitor(D, Sysop));
  D.Caller->HangUp();
  ASSERT_TRUE(Sysop.WaitUntil([&] {
    return Sysop.ShellOutput.find("the caller has hung up; the visit ends when you leave the shell.") != std::string::npos;
  })) << Sysop.ShellOutput;
  Sysop.ShellInput("exit\r");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

TEST(MonitorEndToEnd, APasteIntoTheShellWaitsForItsTerminalNothingIsDropped) {
  // Far more than a terminal's input buffer at once: it takes what it can, the rest
  // follows as the shell reads.
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  MonitorPeer Sysop;
  ASSERT_TRUE(Sysop.Attach(D.Socket));
  ASSERT_TRUE(Sysop.WaitForText("(Q)uit."));
  Sysop.Extended(ScanAltD);
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellBegun; })) << Sysop.Screen();
  Sysop.ShellInput("stty -echo; cat > pasted.txt\r");
  std::string Lines;
  for (int I = 0; Lines.size() < 200'000; ++I) Lines += "line " + std::to_string(I) + " of the paste\n";
  for (std::size_t At = 0; At < Lines.size(); At += 60'000) Sysop.ShellInput(Lines.substr(At, 60'000));
  Sysop.ShellInput("\x04" "echo pasted $(wc -c < pasted.txt)\r");
  const std::string Told = "pasted " + std::to_string(Lines.size());
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellOutput.find(Told) != std::string::npos; }, 30000))
      << Sysop.ShellOutput.substr(Sysop.ShellOutput.size() - std::min<std::size_t>(Sysop.ShellOutput.size(), 300));
  EXPECT_EQ(D.Dir.Read("pasted.txt"), Lines);
  Sysop.ShellInput("exit\r");
  ASSERT_TRUE(Sysop.WaitUntil([&] { return Sysop.ShellEnded; })) << Sysop.ShellOutput;
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

TEST(MonitorEndToEnd, MonitorDetachingDuringTheShellHangsItUp) {
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  MonitorPeer Sysop;
  ASSERT_TRUE(ShellFromAMonitor(D, Sysop));
  Sysop.Detach();
  // The shell is hung up, the door goes back to the caller.
  ASSERT_TRUE(D.Caller->WaitFor(Quit)) << D.Caller->Seen;
  MonitorPeer Again;
  ASSERT_TRUE(Again.Attach(D.Socket));
  ASSERT_TRUE(Again.WaitForText("(Q)uit.")) << Again.Screen();
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

TEST(MonitorEndToEnd, DoorWhoseTerminalHungUpServesItsConsole) {
  // Started at the sysop's terminal, which then goes away (its window closed): the
  // door runs on headless, and its console can be watched from another terminal.
  DoorDirectory Dir;
  const int Port = FreeLoopbackPort();
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "door.cfg"};
  Options.Cwd = Dir.Path;
  Options.Env = {{"QUORVANE_COM1", "tcp:127.0.0.1:" + std::to_string(Port)}, {"XDG_RUNTIME_DIR", Dir.Path}};
  Options.Unset = {"QUORVANE_CONSOLE"};
  PtyProcess Sysop;
  ASSERT_TRUE(Sysop.Start(Options)) << Sysop.Error();
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_TRUE(Caller.WaitFor(Quit)) << Caller.Seen;
  ASSERT_TRUE(Sysop.WaitForText("(A)dd to Wall", 5000));
  const std::string Socket = Dir.Path + "/quorvane/" + DefaultSocketName(1, Sysop.ProcessId());
  EXPECT_FALSE(Exists(Socket)) << "a door on its terminal serves no socket";
  Sysop.CloseTerminal();
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(Socket));
  ASSERT_TRUE(M.WaitForText("(A)dd to Wall.")) << M.Screen();
  EXPECT_EQ(M.Line(24).rfind(" Jane Q Caller ", 0), 0u) << M.Line(24);
  M.Extended(ScanF9);
  EXPECT_TRUE(M.WaitUntil([&] { return M.EndCode >= 0; })) << M.Screen();
  EXPECT_EQ(Sysop.WaitExit(10000), 0);
  EXPECT_FALSE(Exists(Socket));
}

// quorvane --attach itself, on a pseudo-terminal as the sysop's.
PtyOptions AttachCommand(const std::string& RuntimeDir, std::vector<std::string> Params = {}) {
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "--attach"};
  for (auto& P : Params) Options.Argv.push_back(P);
  Options.Env = {{"XDG_RUNTIME_DIR", RuntimeDir}};
  return Options;
}

TEST(AttachEndToEnd, DrawsTheDoorSendsKeysDetachesAndSeesTheEnd) {
  HeadlessDoor D;
  ASSERT_TRUE(D.AtMenu()) << D.Caller->Seen;
  {
    // No argument: the only door of the default directory is attached at once.
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(D.Dir.Path))) << P.Error();
    ASSERT_TRUE(P.WaitForText("Wall is Clean! Try adding to it.", 5000)) << P.Screen().Text();
    const PtyScreen& S = P.Screen();
    ASSERT_TRUE(P.WaitUntil([&] { return S.Line(24).rfind(" Jane Q Caller", 0) == 0; }, 5000)) << S.Text();
    EXPECT_EQ(S.Colors(2, 24), std::make_pair(0, 7));  // black on light grey, as on the PC
    std::string Rule;
    for (int I = 0; I < 78; ++I) Rule += "\u2500";
    EXPECT_EQ(S.Line(1), Rule);  // the rule's glyphs, not its code page 437 bytes
    // HOME and F7 as the terminal sends them.
    P.Write("\x1bOH");
    ASSERT_TRUE(P.WaitForText("[F6] Take 5 Minutes", 5000)) << S.Text();
    P.Write("\x1bOH");
    ASSERT_TRUE(P.WaitUntil([&] { return S.Line(25).find("[HOME] For Help") != std::string::npos; }, 5000)) << S.Text();
    P.Write("\x1b[18~");
    ASSERT_TRUE(P.WaitUntil([&] { return S.Line(25).find("Time Left : 65") != std::string::npos; }, 5000)) << S.Text();
    // The caller's typing shows up, with the cursor where the door's is.
    D.Caller->Send("a");
    ASSERT_TRUE(P.WaitForText("Make your mark!", 5000)) << S.Text();
    D.Caller->Send("Hi");
    ASSERT_TRUE(P.WaitUntil([&] { return S.Contains("Hi") && S.CursorColumn() == 3; }, 5000)) << S.Text();
    // Ctrl-] detaches; the door runs on.
    P.Write("\x1d");
    EXPECT_EQ(P.WaitExit(5000), 0);
    EXPECT_TRUE(S.Contains("Detached from node 1; the door runs on.")) << S.Text();
  }
  D.Caller->Send("!");
  ASSERT_TRUE(D.Caller->WaitFor("!"));
  {
    // By the socket's path; F9 ends the door and the monitor with it.
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(D.Dir.Path, {D.Socket}))) << P.Error();
    ASSERT_TRUE(P.WaitForText("Hi!", 5000)) << P.Screen().Text();
    P.Write("\x1b[20~");
    EXPECT_EQ(P.WaitExit(5000), 0);
    EXPECT_TRUE(P.Screen().Contains("The door on node 1 ended with exit code 0.")) << P.Screen().Text();
  }
  EXPECT_EQ(D.Door->Wait(10000), 0);
  EXPECT_FALSE(Exists(D.Socket));
}

// quorvane --attach on P, and ALT-D there as a terminal sends it: the shell runs.
::testing::AssertionResult ShellOnAnAttachedTerminal(HeadlessDoor& D, PtyProcess& P) {
  if (!D.AtMenu()) return ::testing::AssertionFailure() << "not at the menu: " << D.Caller->Seen;
  if (!P.Start(AttachCommand(D.Dir.Path))) return ::testing::AssertionFailure() << P.Error();
  if (!P.WaitForText("(Q)uit.", 5000)) return ::testing::AssertionFailure() << P.Screen().Text();
  P.Write("\x1b" "d");
  if (!P.WaitForText("Type EXIT to return to the door.....", 5000))
    return ::testing::AssertionFailure() << P.Screen().Text();
  return ::testing::AssertionSuccess();
}

TEST(AttachEndToEnd, ShellOnTheAttachedTerminal) {
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  PtyProcess P;
  ASSERT_TRUE(ShellOnAnAttachedTerminal(D, P));
  const PtyScreen& S = P.Screen();
  // The shell's terminal is a pseudo-terminal of the door's, the size of this one.
  P.Write("echo $((6 * 7)); stty size\r");
  ASSERT_TRUE(P.WaitForText("42", 5000)) << S.Text();
  ASSERT_TRUE(P.WaitForText("25 80", 5000)) << S.Text();
  P.Write("exit\r");
  ASSERT_TRUE(P.WaitUntil([&] { return S.Contains("(Q)uit.") && !S.Contains("Type EXIT"); }, 5000)) << S.Text();
  ASSERT_TRUE(P.WaitUntil([&] { return S.Line(24).rfind(" Jane Q Caller", 0) == 0; }, 5000)) << S.Text();
  P.Write("\x1d");
  EXPECT_EQ(P.WaitExit(5000), 0);
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

TEST(AttachEndToEnd, ARealTimeSignalGivesTheSysopsTerminalBack) {
  // While the shell runs the attached terminal is raw: a real-time signal at the
  // monitor still leaves it as it found it.
  HeadlessDoor D({"COMSPEC=/bin/sh"});
  PtyProcess P;
  ASSERT_TRUE(ShellOnAnAttachedTerminal(D, P));
  const PtyScreen& S = P.Screen();
  P.Write("echo $((6 * 7))\r");
  ASSERT_TRUE(P.WaitForText("42", 5000)) << S.Text();
  termios Raw{};
  ASSERT_TRUE(P.Modes(Raw));
  ASSERT_EQ(Raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  kill(P.ProcessId(), SIGRTMIN);
  EXPECT_EQ(P.WaitExit(5000), 128 + SIGRTMIN);
  termios After{};
  ASSERT_TRUE(P.Modes(After));
  EXPECT_EQ(After.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_TRUE(S.CursorVisible());
  // The door lost its monitor and goes on.
  D.Caller->Send("q");
  EXPECT_EQ(D.Door->Wait(15000), 0);
}

// A local account made for one test and removed after it.
struct TestAccount {
  std::string Name = "qvsysop" + std::to_string(getpid());
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool Made = false;
  TestAccount() {
    const std::string Command = "useradd --no-create-home --shell /usr/sbin/nologin --user-group " + Name + " 2>/dev/null";
    if (std::system(Command.c_str()) != 0) return;
    const passwd* P = getpwnam(Name.c_str());
    if (P == nullptr) return;
    Uid = P->pw_uid;
    Gid = P->pw_gid;
    Made = true;
  }
  ~TestAccount() {
    if (Made) std::system(("userdel " + Name + " 2>/dev/null").c_str());
  }
};

// What another local user (nobody) plants: a listener that greets like a door and
// counts every byte it is sent, until Stop.
struct Impostor {
  pid_t Pid = -1;
  int Stop = -1;   // closed by the test: the impostor reports and ends
  int Report = -1;
  // Prepare runs as root before the impostor becomes nobody; it returns the bound
  // listener (listen is called after, so the socket's credentials are nobody's).
  explicit Impostor(const std::function<int()>& Prepare) {
    int Stops[2], Reports[2];
    if (pipe(Stops) != 0 || pipe(Reports) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      close(Stops[1]);
      close(Reports[0]);
      const int Listener = Prepare();
      if (Listener < 0 || setgid(65534) != 0 || setuid(65534) != 0 || listen(Listener, 4) != 0) _exit(2);
      if (write(Reports[1], "R", 1) != 1) _exit(2);  // listening
      std::size_t Got = 0;
      int Peer = -1;
      for (;;) {
        pollfd P[2] = {{Stops[0], POLLIN, 0}, {Peer >= 0 ? Peer : Listener, POLLIN, 0}};
        if (poll(P, 2, -1) < 0) continue;
        if (P[0].revents != 0) break;
        if (Peer < 0) {
          Peer = accept(Listener, nullptr, nullptr);
          std::string Hello = MonitorGreeting();
          AppendFrame(Hello, FrameInfo, std::string("\1\0\0\0Evil", 8));
          std::string Row = {1, 1};
          for (const char C : std::string("Impostor") + std::string(72, ' ')) Row += {C, 7};
          AppendFrame(Hello, FrameRows, Row);
          AppendFrame(Hello, FrameCursor, std::string("\1\1\7\6", 4));
          send(Peer, Hello.data(), Hello.size(), MSG_NOSIGNAL);
          continue;
        }
        char Buffer[4096];
        const ssize_t N = recv(Peer, Buffer, sizeof Buffer, 0);
        if (N <= 0) {
          close(Peer);
          Peer = -1;
        } else {
          Got += static_cast<std::size_t>(N);
        }
      }
      const std::string Text = std::to_string(Got);
      ssize_t Ignored = write(Reports[1], Text.data(), Text.size());
      (void)Ignored;
      _exit(0);
    }
    close(Stops[0]);
    close(Reports[1]);
    Stop = Stops[1];
    Report = Reports[0];
    char Ready = 0;
    if (read(Report, &Ready, 1) != 1) Pid = -1;
  }
  // Bytes the impostor was sent.
  long Finish() {
    close(Stop);
    char Buffer[32] = {};
    const ssize_t N = read(Report, Buffer, sizeof Buffer - 1);
    close(Report);
    if (Pid > 0) waitpid(Pid, nullptr, 0);
    return N > 0 ? std::atol(Buffer) : -1;
  }
};

int BoundSocket(const std::string& Path) {
  const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un A = UnixAddress(Path);
  // Open to all, as whoever plants it wants it reached.
  return bind(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) == 0 && chmod(Path.c_str(), 0777) == 0 ? Fd : -1;
}

TEST(AttachEndToEnd, TrustsOnlyTheSysopsOwnDirectorySocketAndDoor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a sysop's account and to act as another user";
  TestAccount Sysop;
  if (!Sysop.Made) GTEST_SKIP() << "no account could be made for the sysop (useradd failed)";
  const std::string Default = "/tmp/quorvane-" + std::to_string(Sysop.Uid);
  const std::string Elsewhere = "/tmp/quorvane-impostor-" + std::to_string(getpid());
  const auto Own = [&](const std::string& Path, mode_t Mode, uid_t Uid) {
    mkdir(Path.c_str(), Mode);
    chmod(Path.c_str(), Mode);
    return chown(Path.c_str(), Uid, Uid) == 0;
  };
  struct Case {
    const char* What;
    std::function<int()> Prepare;  // as root, in the impostor's process
    std::vector<std::string> Params;
    std::string Message;
    bool Root = false;  // attached by root rather than the sysop's account
  };
  const std::string Service = Elsewhere + "/run";  // as systemd makes a service's: root's, others may not write
  const Case Cases[] = {
      {"the default directory made first by another user",
       [&] { return Own(Default, 0755, 65534) ? BoundSocket(Default + "/node1.sock") : -1; }, {},
       "refusing to attach: the directory " + Default + " belongs to another user (uid 65534)"},
      {"a link in the default directory's place",
       [&] {
         if (!Own(Elsewhere, 0755, 65534) || symlink(Elsewhere.c_str(), Default.c_str()) != 0) return -1;
         return BoundSocket(Elsewhere + "/node1.sock");
       },
       {}, "refusing to attach: " + Default + " is a symbolic link, not a directory"},
      {"a directory open to others",
       [&] { return Own(Elsewhere, 0777, Sysop.Uid) ? BoundSocket(Elsewhere + "/node1.sock") : -1; },
       {Elsewhere + "/node1.sock"},
       "refusing to attach: the directory " + Elsewhere + " is open to group or others (mode 0777; it must have mode 0700)"},
      {"another user's socket in the sysop's directory",
       [&] {
         const int Fd = Own(Elsewhere, 0700, Sysop.Uid) ? BoundSocket(Elsewhere + "/node1.sock") : -1;
         return chown((Elsewhere + "/node1.sock").c_str(), 65534, 65534) == 0 ? Fd : -1;
       },
       {Elsewhere + "/node1.sock"},
       "refusing to attach: the socket " + Elsewhere + "/node1.sock belongs to another user (uid 65534)"},
      {"another user's process behind the sysop's socket",
       [&] {
         const int Fd = Own(Elsewhere, 0700, Sysop.Uid) ? BoundSocket(Elsewhere + "/node1.sock") : -1;
         return chown((Elsewhere + "/node1.sock").c_str(), Sysop.Uid, Sysop.Uid) == 0 ? Fd : -1;
       },
       {Elsewhere + "/node1.sock"},
       "refusing to attach: the process serving " + Elsewhere + "/node1.sock runs as user 65534, neither you nor root"},
      {"another user's private directory where others may write, watched by root",
       [&] { return Own(Elsewhere, 0700, 65534) ? BoundSocket(Elsewhere + "/node1.sock") : -1; },
       {Elsewhere},
       "refusing to attach: the directory " + Elsewhere + " belongs to another user (uid 65534) in a directory others may write",
       true},
      {"a service's door where only root may write, watched by root",
       [&] {
         const int Fd = Own(Elsewhere, 0755, 0) && Own(Service, 0700, 65534) ? BoundSocket(Service + "/node1.sock") : -1;
         return chown((Service + "/node1.sock").c_str(), 65534, 65534) == 0 ? Fd : -1;
       },
       {Service}, "Detached from node 1; the door runs on.", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Impostor Planted(C.Prepare);
    ASSERT_GT(Planted.Pid, 0);
    PtyOptions Options;
    Options.Argv = {"setpriv", "--reuid=" + std::to_string(Sysop.Uid), "--regid=" + std::to_string(Sysop.Gid),
                    "--clear-groups", QUORVANE_BINARY, "--attach"};
    if (C.Root) Options.Argv.erase(Options.Argv.begin(), Options.Argv.begin() + 4);
    for (const std::string& P : C.Params) Options.Argv.push_back(P);
    Options.Unset = {"XDG_RUNTIME_DIR"};
    PtyProcess P;
    ASSERT_TRUE(P.Start(Options)) << P.Error();
    const bool Trusted = C.Message.rfind("refusing", 0) != 0;
    if (Trusted) {
      ASSERT_TRUE(P.WaitForText("Impostor", 5000)) << P.PlainOutput();
      P.Write("\x1d");
    }
    const int Code = P.WaitExit(5000);
    EXPECT_EQ(Code, Trusted ? 0 : 1) << P.PlainOutput();
    EXPECT_NE(P.PlainOutput().find(C.Message), std::string::npos) << P.PlainOutput();
    if (Trusted)
      EXPECT_GT(Planted.Finish(), 0) << "the door was sent nothing";
    else
      EXPECT_EQ(Planted.Finish(), 0) << "the impostor was sent bytes";
    std::error_code Ignored;
    std::filesystem::remove_all(Default, Ignored);
    std::filesystem::remove_all(Elsewhere, Ignored);
  }
}

// Rewrites one line (0-based) of a door directory's DOOR.SYS.
void SetDoorSysLine(const DoorDirectory& Dir, std::size_t Index, const std::string& Value) {
  std::string Text = Dir.Read("DOOR.SYS");
  std::size_t At = 0;
  for (std::size_t I = 0; I < Index; ++I) At = Text.find("\r\n", At) + 2;
  Text.replace(At, Text.find("\r\n", At) - At, Value);
  Dir.Write("DOOR.SYS", Text);
}

// The line of a listing that shows process Pid.
std::string ListedLine(const std::string& Listing, pid_t Pid) {
  std::istringstream Lines(Listing);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.find("  " + std::to_string(Pid) + "  ") != std::string::npos) return Line;
  return {};
}

TEST(AttachEndToEnd, ListsTheDoorsAndAttachesTheOneChosen) {
  DoorDirectory Runtime;
  const std::string Xdg = "XDG_RUNTIME_DIR=" + Runtime.Path;
  HeadlessDoor One({Xdg});
  ASSERT_TRUE(One.AtMenu());
  // The second node's door, for another caller (DOOR.SYS is read at start, so it is
  // rewritten before the caller connects and the door reaches it).
  DoorDirectory TwoDir;
  SetDoorSysLine(TwoDir, 3, "2");
  SetDoorSysLine(TwoDir, 9, "Bob \x8e" "berg");  // a code page 437 letter
  const int Port = FreeLoopbackPort();
  DoorProcess Two(TwoDir, {Xdg, "QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port)});
  RemoteCaller Bob(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_TRUE(Bob.WaitFor(Quit));

  PtyProcess P;
  ASSERT_TRUE(P.Start(AttachCommand(Runtime.Path))) << P.Error();
  ASSERT_TRUE(P.WaitForText("Attach to which door (node or process id)?", 5000)) << P.Screen().Text();
  const std::string Listing = P.PlainOutput();
  // The callers' column as wide as the longest name.
  EXPECT_NE(Listing.find("  Node  Process  Caller" + std::string(9, ' ') + "Online  Folder"), std::string::npos)
      << Listing;
  const std::string Jane = ListedLine(Listing, One.Door->Pid), Bobs = ListedLine(Listing, Two.Pid);
  EXPECT_EQ(Jane.rfind("     1  ", 0), 0u) << Listing;
  EXPECT_NE(Jane.find("Jane Q Caller   0 min  " + One.Dir.Path), std::string::npos) << Jane;
  EXPECT_EQ(Bobs.rfind("     2  ", 0), 0u) << Listing;
  EXPECT_NE(Bobs.find("Bob \u00c4berg" + std::string(4, ' ') + "   0 min  " + TwoDir.Path), std::string::npos) << Bobs;
  P.Write("3\r");
  ASSERT_TRUE(P.WaitForText("No door of node or process 3 is listed.", 5000)) << P.Screen().Text();
  P.Write("2\r");
  ASSERT_TRUE(P.WaitUntil([&] { return P.Screen().Line(24).rfind(" Bob \u00c4berg", 0) == 0; }, 5000))
      << P.Screen().Text();
  P.Write("\x1d");
  EXPECT_EQ(P.WaitExit(5000), 0);
  EXPECT_TRUE(P.Screen().Contains("Detached from node 2")) << P.Screen().Text();
  One.Caller->Send("q");
  Bob.Send("q");
  EXPECT_EQ(One.Door->Wait(10000), 0);
  EXPECT_EQ(Two.Wait(10000), 0);
}

// Two boards run by one user, each with its own door folder, whose callers are both on
// node 1: each door has its own socket, tells its folder, and the sysop picks either.
TEST(AttachEndToEnd, DoorsOfEqualNodesAreListedApartAndPickedByProcess) {
  DoorDirectory Runtime;
  const std::string Xdg = "XDG_RUNTIME_DIR=" + Runtime.Path;
  HeadlessDoor Alpha({Xdg}), Beta({Xdg});
  ASSERT_TRUE(Alpha.AtMenu()) << Alpha.Errors();
  ASSERT_TRUE(Beta.AtMenu()) << Beta.Errors();
  ASSERT_NE(Alpha.Socket, Beta.Socket);
  EXPECT_EQ(Alpha.Errors().find("another door"), std::string::npos) << Alpha.Errors();
  EXPECT_EQ(Beta.Errors().find("another door"), std::string::npos) << Beta.Errors();
  {
    // As a monitor of the first version reads it: the information first, so it reads
    // node and caller as before and passes over the folder that follows.
    MonitorPeer Raw;
    ASSERT_TRUE(Raw.Connect(Beta.Socket, 2000));
    Raw.SendRaw(MonitorGreeting());
    ASSERT_TRUE(Raw.WaitUntil([&] { return !Raw.Folder.empty(); }, 5000)) << Beta.Errors();
    EXPECT_EQ(Raw.Types, std::string({static_cast<char>(FrameInfo), static_cast<char>(FrameFolder)}));
    EXPECT_EQ(Raw.Name, "Jane Q Caller");
    EXPECT_EQ(Raw.Folder, Beta.Dir.Path);
  }
  Beta.Caller->Send("a");
  ASSERT_TRUE(Beta.Caller->WaitFor("Make your mark!"));

  // Listed apart; the node has two doors, so the process id picks one.
  struct Pick {
    const char* How;
    std::vector<std::string> Params;
    std::vector<std::string> Typed;
  };
  const std::string BetaPid = std::to_string(Beta.Door->Pid);
  const Pick Picks[] = {
      {"listed, by process id", {}, {BetaPid}},
      {"the node: which one", {"1"}, {"1", BetaPid}},
      {"--pid", {"--pid", BetaPid}, {}},
      {"a directory and --pid", {Runtime.Path + "/quorvane", "--pid", BetaPid}, {}},
  };
  for (const Pick& K : Picks) {
    SCOPED_TRACE(K.How);
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(Runtime.Path, K.Params))) << P.Error();
    for (const std::string& T : K.Typed) {
      ASSERT_TRUE(P.WaitForText("Attach to which door (node or process id)?", 5000)) << P.PlainOutput();
      const std::string Listing = P.PlainOutput();
      EXPECT_NE(ListedLine(Listing, Alpha.Door->Pid).find(Alpha.Dir.Path), std::string::npos) << Listing;
      EXPECT_NE(ListedLine(Listing, Beta.Door->Pid).find(Beta.Dir.Path), std::string::npos) << Listing;
      if (K.Params == std::vector<std::string>{"1"}) {
        EXPECT_NE(Listing.find("2 doors serve node 1 in " + Runtime.Path + "/quorvane:"), std::string::npos) << Listing;
      }
      P.Write(T + "\r");
      if (T == "1") {
        ASSERT_TRUE(P.WaitForText("Node 1 has 2 doors: type the process id of one.", 5000)) << P.PlainOutput();
      }
    }
    ASSERT_TRUE(P.WaitForText("Make your mark!", 5000)) << P.PlainOutput();
    P.Write("\x1d");
    EXPECT_EQ(P.WaitExit(5000), 0);
  }
  Alpha.Caller->Send("q");
  Beta.Caller->HangUp();
  EXPECT_EQ(Alpha.Door->Wait(10000), 0);
  EXPECT_EQ(Beta.Door->Wait(10000), 0);
}

// A door stopped on node 1 (as a BBS that missed its caller's hang-up can leave one,
// or a sysop's Ctrl-Z), and the next caller of node 1: that visit is watched; the
// stopped one is listed, not waited for, and attaching to it says why it cannot.
TEST(AttachEndToEnd, ADoorStoppedOnTheNodeKeepsNobodyFromBeingWatched) {
  DoorDirectory Runtime;
  const std::string Xdg = "XDG_RUNTIME_DIR=" + Runtime.Path;
  HeadlessDoor Stale({Xdg});
  ASSERT_TRUE(Stale.AtMenu()) << Stale.Errors();
  ASSERT_EQ(kill(Stale.Door->Pid, SIGSTOP), 0);
  HeadlessDoor Next({Xdg});
  ASSERT_TRUE(Next.AtMenu()) << Next.Errors();
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(Next.Socket)) << Next.Errors();
  EXPECT_TRUE(M.WaitForText("(Q)uit.")) << M.Screen();
  {
    // By node: the stopped door is the other candidate.
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(Runtime.Path, {"1"}))) << P.Error();
    ASSERT_TRUE(P.WaitForText("Attach to which door (node or process id)?", 10000)) << P.PlainOutput();
    const std::string Listing = P.PlainOutput();
    EXPECT_NE(ListedLine(Listing, Stale.Door->Pid).find("(not answering)"), std::string::npos) << Listing;
    EXPECT_EQ(ListedLine(Listing, Stale.Door->Pid).rfind("     1  ", 0), 0u) << Listing;
    EXPECT_NE(ListedLine(Listing, Next.Door->Pid).find("Jane Q Caller"), std::string::npos) << Listing;
    // Picked, it says why it cannot be attached, and another may be picked.
    P.Write(std::to_string(Stale.Door->Pid) + "\r");
    ASSERT_TRUE(P.WaitForText("does not answer", 5000)) << P.PlainOutput();
    P.Write(std::to_string(Next.Door->Pid) + "\r");
    ASSERT_TRUE(P.WaitForText("(Q)uit.", 5000)) << P.PlainOutput();
    P.Write("\x1d");
    EXPECT_EQ(P.WaitExit(5000), 0);
  }
  {
    const std::string Pid = std::to_string(Stale.Door->Pid);
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(Runtime.Path, {"--pid", Pid}))) << P.Error();
    EXPECT_EQ(P.WaitExit(10000), 1);
    EXPECT_NE(P.PlainOutput().find("the door of node 1 (process " + Pid + ", " + Stale.Socket +
                                   ") does not answer: it may be stopped or hung; resume it with kill -CONT " + Pid),
              std::string::npos)
        << P.PlainOutput();
  }
  kill(Stale.Door->Pid, SIGCONT);
  Stale.Caller->Send("q");
  Next.Caller->Send("q");
  EXPECT_EQ(Stale.Door->Wait(10000), 0);
  EXPECT_EQ(Next.Door->Wait(10000), 0);
}

// A door that takes no connections at all (stopped long enough for its queue of them to
// fill, or hung) is listed and explained at once: neither the listing nor an attach
// waits for it.
TEST(AttachEndToEnd, ADoorWhoseQueueIsFullHoldsNothingUp) {
  TempDir Dir;
  const std::string Socket = Dir / DefaultSocketName(3, getpid());
  const int Listener = ListeningSocket(Socket, 0);
  ASSERT_GE(Listener, 0);
  const sockaddr_un A = UnixAddress(Socket);
  std::vector<int> Queued;
  for (;;) {
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) != 0) {
      close(Fd);
      break;
    }
    Queued.push_back(Fd);
  }
  const std::string Pid = std::to_string(getpid());
  {
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(Dir / "runtime", {Dir.Path}))) << P.Error();
    EXPECT_EQ(P.WaitExit(10000), 1) << P.PlainOutput();
    EXPECT_NE(P.PlainOutput().find("the door of node 3 (process " + Pid + ", " + Socket + ") does not answer"),
              std::string::npos)
        << P.PlainOutput();
  }
  {
    PtyProcess P;
    ASSERT_TRUE(P.Start(AttachCommand(Dir / "runtime", {Socket}))) << P.Error();
    EXPECT_EQ(P.WaitExit(10000), 1) << P.PlainOutput();
    EXPECT_NE(P.PlainOutput().find("the door on " + Socket + " does not answer: it takes no connections"),
              std::string::npos)
        << P.PlainOutput();
  }
  for (const int Fd : Queued) close(Fd);
  close(Listener);
}

TEST(AttachEndToEnd, ClearMessagesWhenNothingCanBeAttached) {
  TempDir Dir;
  // A door of another protocol version, as a newer quorvane would answer.
  const std::string Socket = Dir / "node1.sock";
  const int Listener = ListeningSocket(Socket, 1);
  ASSERT_GE(Listener, 0);
  std::thread Newer([&] {
    const int Fd = accept(Listener, nullptr, nullptr);
    const std::string Hello = "QUORVANE-MONITOR 2\n";
    send(Fd, Hello.data(), Hello.size(), MSG_NOSIGNAL);
    char Ignored[256];
    while (recv(Fd, Ignored, sizeof Ignored, 0) > 0) {
    }
    close(Fd);
  });
  struct Case {
    std::vector<std::string> Params;
    std::string Message;
  };
  const Case Cases[] = {
      {{Socket}, "speaks monitor protocol version 2 and this quorvane version 1"},
      {{Dir / "nothing-here"}, "cannot attach to " + (Dir / "nothing-here")},
      {{Dir / "empty"}, "no door is serving its console in " + (Dir / "empty")},
      {{}, "no door is serving its console (" + (Dir / "runtime") + "/quorvane does not exist)"},
  };
  mkdir((Dir / "empty").c_str(), 0700);
  // With no socket named, the client falls back to the service's directory: a door a
  // service runs on this machine would answer there instead.
  struct stat Service{};
  const bool ServiceHere = stat(MonitorServiceDirectory, &Service) == 0;
  for (const Case& C : Cases) {
    if (C.Params.empty() && ServiceHere) {
      std::printf("[  NOTE    ] %s exists here: the case without a socket is not tried\n", MonitorServiceDirectory);
      continue;
    }
    PtyOptions Options = AttachCommand(Dir / "runtime", C.Params);
    PtyProcess P;
    ASSERT_TRUE(P.Start(Options)) << P.Error();
    EXPECT_EQ(P.WaitExit(5000), 1);
    EXPECT_NE(P.PlainOutput().find(C.Message), std::string::npos) << P.PlainOutput();
  }
  Newer.join();
  close(Listener);
}
}  // namespace

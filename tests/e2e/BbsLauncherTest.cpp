// SPDX-License-Identifier: MIT
// The door started the way each BBS package in docs/SYSOP.md starts its native Linux
// doors, one test per mechanism: the caller on a pseudo-terminal as standard I/O, a
// socket left open at the descriptor DOOR32.SYS names, the socket's number on the
// command line, and a door that connects back to the BBS. Each runs a whole visit from
// the node's directory through the guide's wrapper line and checks the wall and the exit.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Launcher.h"
#include "support/LinePeer.h"
#include "support/RemoteCaller.h"
#include "support/TempDir.h"

namespace {
// A BBS's layout: the door's own directory (its door configuration and the one wall)
// and a node's directory, where the BBS writes the drop file and starts its doors.
struct BbsLayout {
  TempDir Root;
  std::string DoorDir = Root / "door";
  std::string NodeDir = Root / "node1";

  explicit BbsLayout(const std::string& BbsType) {
    std::filesystem::create_directory(DoorDir);
    std::filesystem::create_directory(NodeDir);
    Root.Write("door/node1.cfg", BbsType + "\r\n" + NodeDir + "\r\n\r\n\r\n0\r\n");
  }
  void Drop(const std::string& Name, const std::vector<std::string>& Lines, const std::string& End) const {
    std::string Bytes;
    for (const std::string& L : Lines) Bytes += L + End;
    Root.Write("node1/" + Name, Bytes);
  }
  // The guide's wrapper line: the door's own directory, whatever the node's is.
  LaunchPlan Wrapper(const std::string& Settings, const std::vector<std::string>& Args = {}) const {
    LaunchPlan S;
    S.Cwd = NodeDir;
    S.Argv = {"/bin/sh", "-c", "cd '" + DoorDir + "' && " + Settings + " exec '" + QUORVANE_BINARY + "' node1.cfg",
              "sh"};
    for (const std::string& A : Args) S.Argv.push_back(A);
    S.ErrFile = Root / "door.err";
    // Tests run side by side on node 1: no console sockets for monitors.
    S.Env = {"QUORVANE_CONSOLE=none"};
    return S;
  }
  // The door's own command line, as a launcher without a shell runs it from the node's
  // directory.
  LaunchPlan Direct(const std::vector<std::string>& Args) const {
    LaunchPlan S;
    S.Cwd = NodeDir;
    S.Argv = {QUORVANE_BINARY};
    S.Argv.insert(S.Argv.end(), Args.begin(), Args.end());
    S.ErrFile = Root / "door.err";
    S.Env = {"QUORVANE_CONSOLE=none"};
    return S;
  }
  std::string Config() const { return DoorDir + "/node1.cfg"; }
  std::string Wall() const { return Root.Read("door/Wall.dat"); }
  std::string Errors() const { return Root.Read("door.err"); }
};

std::vector<std::string> DoorSysLines() {
  std::vector<std::string> L(38, "0");
  L[0] = "COM1:";
  L[1] = "38400";
  L[3] = "1";
  L[9] = "Jane Q Caller";
  L[10] = "Springfield";
  L[14] = "110";
  L[18] = "60";
  L[19] = "GR";
  L[35] = "Janie";
  return L;
}

std::vector<std::string> Door32SysLines(const std::string& Handle) {
  return {"2", Handle, "38400", "Some BBS", "1", "Jane Q Caller", "Janie", "110", "60", "1", "1"};
}

// The caller's end of a TCP connection and the door's, as a BBS holds them.
struct TcpCall {
  int Caller = -1;
  int Door = -1;
  TcpCall() {
    int Port = 0;
    const int Listener = ListenLoopback(Port);
    Caller = ConnectLoopback(Port);
    Door = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(Listener);
  }
  ~TcpCall() { HandOver(); }
  // The door has its own copy now; the caller sees the hang-up when the door ends.
  void HandOver() {
    if (Door >= 0) close(Door);
    Door = -1;
  }
};

// A whole visit: one entry added, quit; the door ends with 0 and the one wall has it.
void ExpectWholeVisit(RemoteCaller& Caller, pid_t Door, const BbsLayout& Bbs, const std::string& Enter) {
  EXPECT_TRUE(AddAnEntryAndQuit(Caller, Enter)) << Caller.Seen << Bbs.Errors();
  EXPECT_EQ(WaitForExit(Door, 15000), 0) << Bbs.Errors();
  EXPECT_EQ(Bbs.Wall(), VisitEntryBytes);
  EXPECT_FALSE(std::filesystem::exists(Bbs.NodeDir + "/Wall.dat"));  // no wall of the node's own
}

// The door started with the pseudo-terminal's slave as standard I/O and its controlling
// terminal, as a BBS runs a door on a terminal of its own; the test keeps the master.
pid_t LaunchOnTerminal(LaunchPlan S, PtyPair& Pty) {
  S.Stdio = Pty.Slave;
  S.ControllingTerminal = true;
  const pid_t Door = Launch(S);
  Pty.CloseSlave();
  return Door;
}

// A whole visit by a caller on a pseudo-terminal of the door's own, CR for Enter.
void ExpectVisitOnTerminal(const BbsLayout& Bbs, const LaunchPlan& S) {
  PtyPair Pty;
  const pid_t Door = LaunchOnTerminal(S, Pty);
  RemoteCaller Caller(Pty.Master, false);
  ExpectWholeVisit(Caller, Door, Bbs, "\r");
}

// A whole visit by a telnet caller whose socket is left open for the door at descriptor At.
void ExpectVisitOnInheritedSocket(const BbsLayout& Bbs, LaunchPlan S, int At) {
  TcpCall Call;
  S.Inherit = Call.Door;
  S.InheritAs = At;
  const pid_t Door = Launch(S);
  Call.HandOver();
  RemoteCaller Caller(Call.Caller, true);
  ExpectWholeVisit(Caller, Door, Bbs, "\r\n");
}
}  // namespace

// Synchronet's native doors (and ENiGMA's default): the caller's bytes on a
// pseudo-terminal as standard I/O, DOOR.SYS with LF line ends naming "COM1:".
TEST(BbsPackages, PseudoTerminalAsStandardIoWithDoorSys) {
  BbsLayout Bbs("GAP");
  Bbs.Drop("DOOR.SYS", DoorSysLines(), "\n");
  ExpectVisitOnTerminal(Bbs, Bbs.Wrapper("QUORVANE_COM1=stdio"));
}

// Synchronet's hang-up: SIGHUP, then SIGTERM, then SIGKILL. The door ends on the first,
// as on loss of carrier; the entry the caller confirmed before is on the wall.
TEST(BbsPackages, HangUpSignalsEndTheDoorAsLossOfCarrier) {
  BbsLayout Bbs("GAP");
  Bbs.Drop("DOOR.SYS", DoorSysLines(), "\n");
  PtyPair Pty;
  LaunchPlan S = Bbs.Wrapper("QUORVANE_COM1=stdio QUORVANE_LOG='" + Bbs.Root / "visits.log" + "'");
  const pid_t Door = LaunchOnTerminal(S, Pty);
  RemoteCaller Caller(Pty.Master, false);
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  Caller.Send("aKept through the hang-up\r\r\r\r\ry");
  ASSERT_TRUE(Caller.WaitFor("Kept through the hang-up")) << Caller.Seen;
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  EXPECT_EQ(HangUpLikeABbs(Door), 0);
  EXPECT_NE(Bbs.Root.Read("door/Wall.dat").find("Kept through the hang-up\r\n"), std::string::npos);
  EXPECT_NE(Bbs.Root.Read("visits.log").find("added=1 saved=1 exit=0 end=\"carrier lost\""), std::string::npos)
      << Bbs.Root.Read("visits.log");
}

// Maximus NG, and Synchronet's socket doors: the caller's socket left open for the door
// at the number on DOOR32.SYS line 2 (comm type 2, telnet).
TEST(BbsPackages, InheritedSocketNamedOnDoor32Sys) {
  BbsLayout Bbs("DOOR32");
  Bbs.Drop("door32.sys", Door32SysLines("5"), "\r\n");
  ExpectVisitOnInheritedSocket(Bbs, Bbs.Wrapper(""), 5);
}

// Mystic: the socket's handle on the door's command line (%H), which the wrapper hands
// to the door as its line; DOOR32.SYS line 2 may name a handle of the BBS's own.
TEST(BbsPackages, SocketHandleOnTheCommandLine) {
  BbsLayout Bbs("DOOR32");
  Bbs.Drop("door32.sys", Door32SysLines("1234"), "\r\n");
  ExpectVisitOnInheritedSocket(Bbs, Bbs.Wrapper("QUORVANE_COM1=fd:$1,telnet", {"7"}), 7);
}

// ENiGMA's socket doors: the BBS listens on 127.0.0.1 and passes the port; the door
// connects back and gets the caller's bytes raw.
TEST(BbsPackages, DoorConnectsBackToTheBbs) {
  BbsLayout Bbs("GAP");
  Bbs.Drop("DOOR.SYS", DoorSysLines(), "\r\n");
  int Port = 0;
  const int Listener = ListenLoopback(Port);
  const pid_t Door = Launch(Bbs.Wrapper("QUORVANE_COM1=connect:127.0.0.1:$1", {std::to_string(Port)}));
  pollfd P{Listener, POLLIN, 0};
  ASSERT_EQ(poll(&P, 1, 10000), 1) << Bbs.Errors();
  RemoteCaller Caller(accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC), false);
  close(Listener);
  ExpectWholeVisit(Caller, Door, Bbs, "\r");
}

// WWIV 5: CHAIN.TXT, the caller on a pseudo-terminal as standard I/O.
TEST(BbsPackages, ChainTxtOnAPseudoTerminal) {
  BbsLayout Bbs("WWIV");
  Bbs.Drop("CHAIN.TXT",
           {"1", "Janie", "Jane Q Caller", "", "30", "F", "0", "01/01/27", "80", "25", "110", "0", "0", "1", "1",
            "3600", "/bbs/gfiles/", "/bbs/data/", "node1.log", "38400", "1"},
           "\n");
  ExpectVisitOnTerminal(Bbs, Bbs.Wrapper("QUORVANE_COM1=stdio"));
}

// A mistyped wrapper line is reported with the value as it was typed, and the visit log
// says why the visit ended at once.
TEST(BbsPackages, AMistypedLineIsReportedAsTyped) {
  struct Case {
    const char* Value;
    const char* Reason;
  };
  for (const Case C : {Case{"tpc:127.0.0.1:23", "not a line"}, Case{"tcp:127.0.0.1", "tcp: needs HOST:PORT"},
                       Case{"connect:2323", "connect: needs HOST:PORT"}}) {
    SCOPED_TRACE(C.Value);
    BbsLayout Bbs("GAP");
    Bbs.Drop("DOOR.SYS", DoorSysLines(), "\n");
    const std::string Log = Bbs.Root / "visits.log";
    const pid_t Door = Launch(Bbs.Wrapper("QUORVANE_LOG='" + Log + "' QUORVANE_COM1=" + C.Value));
    EXPECT_EQ(WaitForExit(Door, 15000), 0);
    const std::string Why = std::string("COM1: cannot use the line ") + C.Value + ": " + C.Reason;
    EXPECT_NE(Bbs.Errors().find(Why), std::string::npos) << Bbs.Errors();
    EXPECT_NE(Bbs.Root.Read("visits.log").find("end=\"carrier lost: " + Why), std::string::npos)
        << Bbs.Root.Read("visits.log");
  }
}

// Packages that run their doors on a line of their own but write a local drop file:
// ENiGMA's standard I/O doors (DOOR.SYS "COM0:") and WWIV 5 (DOOR32.SYS comm type 0
// with the caller's socket at a descriptor). With --line the caller is remote on that
// line; --dir keeps the door's files in its folder.
TEST(BbsPackages, ALocalDropFileWithTheLineGivenIsARemoteCaller) {
  {
    SCOPED_TRACE("DOOR.SYS COM0: on a pseudo-terminal");
    BbsLayout Bbs("GAP");
    std::vector<std::string> Lines = DoorSysLines();
    Lines[0] = "COM0:";
    Bbs.Drop("DOOR.SYS", Lines, "\r\n");
    ExpectVisitOnTerminal(Bbs, Bbs.Direct({"--dir", Bbs.DoorDir, "--line", "stdio", Bbs.Config()}));
  }
  {
    SCOPED_TRACE("DOOR32.SYS comm type 0, the socket at descriptor 7");
    BbsLayout Bbs("DOOR32");
    std::vector<std::string> Lines = Door32SysLines("0");
    Lines[0] = "0";
    Bbs.Drop("door32.sys", Lines, "\r\n");
    ExpectVisitOnInheritedSocket(Bbs, Bbs.Direct({"--line=fd:7,telnet", "--dir=" + Bbs.DoorDir, Bbs.Config()}), 7);
  }
}

// The door's folder is where its files are: one that cannot be used ends the door
// before the visit, with the start-up message on standard error.
TEST(BbsPackages, AFolderThatCannotBeUsedIsAStartupError) {
  BbsLayout Bbs("GAP");
  Bbs.Drop("DOOR.SYS", DoorSysLines(), "\r\n");
  const pid_t Door = Launch(Bbs.Direct({"--dir", Bbs.Root / "nosuch", "--line", "stdio", Bbs.Config()}));
  EXPECT_EQ(WaitForExit(Door, 15000), 0);
  EXPECT_NE(Bbs.Errors().find("ERROR: Unable to use the door's folder '" + Bbs.Root / "nosuch" + "'!"),
            std::string::npos)
      << Bbs.Errors();
  EXPECT_FALSE(std::filesystem::exists(Bbs.NodeDir + "/Wall.dat"));
}

// ENiGMA's socket doors: the door connects back to the BBS for the caller, with a
// pseudo-terminal of the BBS's as standard I/O that nobody reads. The sysop's screen is
// served as a monitor, not drawn there; the terminal's hang-up, however early (here as
// soon as the door holds the signal back), leaves the visit going.
TEST(BbsPackages, APseudoTerminalNobodyReadsIsNotTheSysopsScreen) {
  for (const bool HangUpEarly : {false, true}) {
    SCOPED_TRACE(HangUpEarly ? "the terminal hangs up at once" : "the terminal stays");
    BbsLayout Bbs("GAP");
    Bbs.Drop("DOOR.SYS", DoorSysLines(), "\r\n");
    int Port = 0;
    const int Listener = ListenLoopback(Port);
    PtyPair Pty;
    LaunchPlan S = Bbs.Direct({"--dir", Bbs.DoorDir, "--line", "connect:127.0.0.1:" + std::to_string(Port),
                               Bbs.Config()});
    const std::string Socket = Bbs.Root / "node1.sock";
    S.Env = {"QUORVANE_CONSOLE=unix:" + Bbs.Root / "node%N.sock"};
    S.StderrToo = true;
    const pid_t Door = LaunchOnTerminal(S, Pty);
    if (HangUpEarly) {
      while (!TakesHangUps(Door) && ExitWithin(Door, 1) == -1) {
      }
      close(Pty.Master);
      Pty.Master = -1;
    }
    pollfd P{Listener, POLLIN, 0};
    ASSERT_EQ(poll(&P, 1, 10000), 1) << Bbs.Errors();
    RemoteCaller Caller(accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC), false);
    close(Listener);
    struct stat Served{};
    for (int I = 0; I < 1000 && !(stat(Socket.c_str(), &Served) == 0 && S_ISSOCK(Served.st_mode)); ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(S_ISSOCK(Served.st_mode)) << "no monitor socket at " << Socket;
    ExpectWholeVisit(Caller, Door, Bbs, "\r");
    if (!HangUpEarly) {
      fcntl(Pty.Master, F_SETFL, O_NONBLOCK);
      char Buffer[4096];
      const ssize_t Got = read(Pty.Master, Buffer, sizeof Buffer);
      EXPECT_LE(Got, 0) << std::string(Buffer, static_cast<std::size_t>(std::max<ssize_t>(Got, 0)));
      close(Pty.Master);
    }
  }
}

// One entry in the BBS for every node, run without a shell: Synchronet's command line
// split at blanks (--drop %f names the node's DOOR.SYS, the caller on the pseudo-terminal
// as standard I/O), and Maximus NG's DOOR.SYS naming COM<fd>: for the caller's socket
// at that descriptor, with the node's directory given.
TEST(BbsPackages, OneEntryForEveryNodeWithoutAShell) {
  {
    SCOPED_TRACE("Synchronet: --drop %f --line stdio");
    BbsLayout Bbs("GAP");
    Bbs.Drop("DOOR.SYS", DoorSysLines(), "\n");
    ExpectVisitOnTerminal(Bbs,
                          Bbs.Direct({"--dir", Bbs.DoorDir, "--drop", Bbs.NodeDir + "/DOOR.SYS", "--line", "stdio"}));
  }
  {
    SCOPED_TRACE("Maximus NG: COM12: and the socket at descriptor 12");
    BbsLayout Bbs("GAP");
    std::vector<std::string> Lines = DoorSysLines();
    Lines[0] = "COM12:";
    Bbs.Drop("door.sys", Lines, "\r\n");
    ExpectVisitOnInheritedSocket(Bbs, Bbs.Direct({"--dir", Bbs.DoorDir, "--drop", Bbs.NodeDir}), 12);
  }
}

// inetd, and launchers like it, hand the caller's connection over as standard error too.
// What the door tells the sysop goes to the visit log, never to the caller, and while
// the door runs its descriptor 2 leads nowhere, so no library's message gets there.
TEST(BbsPackages, StandardErrorOnTheCallersSocketIsKeptFromTheCaller) {
  struct Case {
    bool AnotherDoor;  // holds node 1's console; else the setting below is not understood
    const char* Says;
  };
  for (const Case C : {Case{true, "console monitor: another door is serving its console on "},
                       Case{false, "console monitor: QUORVANE_CONSOLE=bogus is not understood"}}) {
    SCOPED_TRACE(C.Says);
    BbsLayout Bbs("GAP");
    Bbs.Drop("DOOR.SYS", DoorSysLines(), "\r\n");
    const std::string Log = Bbs.Root / "visits.log";
    const std::string Socket = Bbs.Root / "node1.sock";
    const int Held = open((Socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(Held, LOCK_EX), 0);
    TcpCall Call;
    LaunchPlan S = Bbs.Direct({"--dir", Bbs.DoorDir, "--line", "stdio,telnet", Bbs.Config()});
    S.Env = {"QUORVANE_LOG=" + Log,
             "QUORVANE_CONSOLE=" + (C.AnotherDoor ? "unix:" + Bbs.Root / "node%N.sock" : std::string("bogus"))};
    S.Stdio = Call.Door;
    S.StderrToo = true;
    const pid_t Door = Launch(S);
    Call.HandOver();
    RemoteCaller Caller(Call.Caller, true);
    ASSERT_TRUE(Caller.WaitFor("Wall is Clean!")) << Caller.Seen;
    std::error_code Error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(Door) + "/fd/2", Error), "/dev/null");
    ExpectWholeVisit(Caller, Door, Bbs, "\r\n");
    Caller.WaitForHangUp(5000);
    EXPECT_EQ(Caller.Seen.find("quorvane:"), std::string::npos) << Caller.Seen;
    const std::string Logged = Bbs.Root.Read("visits.log");
    EXPECT_NE(Logged.find("quorvane: " + std::string(C.Says)), std::string::npos) << Logged;
    EXPECT_NE(Logged.find("exit=0 end=\"quit\""), std::string::npos) << Logged;
    close(Held);
  }
}

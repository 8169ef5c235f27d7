// SPDX-License-Identifier: MIT
// The whole door serving a remote caller: build/quorvane with a DOOR.SYS on COM1 at
// 38400, the caller on a loopback telnet connection or on the door's standard I/O.
#include <sys/socket.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LinePeer.h"
#include "support/RemoteCaller.h"

namespace {
using namespace std::string_literals;

const std::string Menu = "(A)dd to Wall. ";
const std::string Quit = "(Q)uit. ";

// One visit: the probe is answered, the wall is empty, an entry goes on it, the caller
// quits and the wall is saved.
void RunVisit(RemoteCaller& Caller, DoorProcess& Door, const DoorDirectory& Dir, const std::string& Enter,
              const std::string& Log) {
  ASSERT_TRUE(Caller.WaitFor("Wall is Clean! Try adding to it.")) << Caller.Seen;
  ASSERT_TRUE(Caller.WaitFor(Menu + Quit)) << Caller.Seen;
  Caller.Send("a");
  ASSERT_TRUE(Caller.WaitFor("Jane grabs some spray paint... Make your mark!")) << Caller.Seen;
  ASSERT_TRUE(Caller.WaitFor(std::string(78, '\xc4'))) << Caller.Seen;
  const std::string Lines[5] = {"Kilroy was here", "", "\xb0\xb1\xb2 shades", "line four", "the end"};
  for (const std::string& Line : Lines) {
    Caller.Send(Line + Enter);
    ASSERT_TRUE(Caller.WaitFor(Line)) << Caller.Seen;  // echoed, then a line end
    ASSERT_TRUE(Caller.WaitFor("\r\n")) << Caller.Seen;
  }
  ASSERT_TRUE(Caller.WaitFor("/n)")) << Caller.Seen;
  Caller.Send("y");
  ASSERT_TRUE(Caller.WaitFor("Quorvane 6.0")) << Caller.Seen;
  ASSERT_TRUE(Caller.WaitFor("Kilroy was here")) << Caller.Seen;  // the page with the new entry
  ASSERT_TRUE(Caller.WaitFor(Quit)) << Caller.Seen;
  Caller.Send("q");
  EXPECT_TRUE(Caller.WaitForHangUp(15000)) << "the door kept the line";
  EXPECT_EQ(Door.Wait(15000), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "Kilroy was here\r\n\r\n\xb0\xb1\xb2 shades\r\nline four\r\nthe end\r\nJane Q Caller\r\n");
  EXPECT_EQ(Dir.Read("door.err"), Log);
}

TEST(RemoteCaller, TelnetCallerOnTcpAddsAnEntry) {
  DoorDirectory Dir;
  const int Port = FreeTcpPort();
  DoorProcess Door(Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"});
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_GE(Caller.Fd, 0);
  // A telnet client's Enter: CR LF or CR NUL, both one CR at the door.
  RunVisit(Caller, Door, Dir, "\r\n", "quorvane: Waiting for a caller on tcp:127.0.0.1:" + std::to_string(Port) + "\n");
}

TEST(RemoteCaller, CallerOnStandardIoAddsAnEntry) {
  DoorDirectory Dir;
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  // A BBS caller's terminal, in code page 437 whatever terminal runs the tests.
  DoorProcess Door(Dir, {"QUORVANE_COM1=stdio", "TERM=ansi"}, Fds[1]);
  close(Fds[1]);
  RemoteCaller Caller(Fds[0], false);
  RunVisit(Caller, Door, Dir, "\r", "");
}

// However the command line writes the IRQ, the port is wired to the one the driver
// listens on: a COM2 caller whose keys went to another IRQ would never be heard.
TEST(RemoteCaller, Com2CallerIsHeardOnTheIrqTheCommandLineNames) {
  for (const char* Irq : {"4", "+4", "65540", "$b", "0"}) {
    SCOPED_TRACE(Irq);
    DoorDirectory Dir;
    std::string DoorSys = Dir.Read("DOOR.SYS");
    DoorSys.replace(0, 5, "COM2:");
    Dir.Write("DOOR.SYS", DoorSys);
    int Fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
    DoorProcess Door(Dir, {"QUORVANE_COM2=stdio", "TERM=ansi"}, Fds[1], {QUORVANE_BINARY, "door.cfg", Irq});
    close(Fds[1]);
    RemoteCaller Caller(Fds[0], false);
    ASSERT_TRUE(Caller.WaitFor(Menu + Quit)) << Caller.Seen;
    Caller.Send("q");
    EXPECT_EQ(Door.Wait(15000), 0) << Dir.Read("door.err");
  }
}

// The character set follows the caller's terminal: the type a telnet terminal names
// when asked, also one that agreed to tell it before the door (to the BBS); a caller a BBS hands over on standard I/O is in code page 437 whatever
// TERM the BBS runs under (it converts for its callers), unless the line's setting
// forces one. Seen in the bytes of the wall's rule.
struct CharsetCase {
  friend void PrintTo(const CharsetCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  bool Telnet;           // on tcp:, else on standard I/O
  const char* Type;      // the type the telnet terminal answers ("" none), or TERM
  const char* Options;   // added to the line's setting
  bool Utf8;
  bool AgreedBefore = false;  // the telnet terminal told its type to the BBS already
};

class RemoteCharset : public ::testing::TestWithParam<CharsetCase> {};

INSTANTIATE_TEST_SUITE_P(Terminals, RemoteCharset,
                         ::testing::Values(CharsetCase{"TelnetXterm", true, "xterm-256color", "", true},
                                           CharsetCase{"TelnetAnsi", true, "ANSI", "", false},
                                           CharsetCase{"TelnetSilent", true, "", "", false},
                                           CharsetCase{"TelnetXtermAgreedBefore", true, "xterm-256color", "", true, true},
                                           CharsetCase{"TelnetAnsiAgreedBefore", true, "ANSI", "", false, true},
                                           CharsetCase{"TelnetXtermForcedCp437", true, "xterm", ",cp437", false},
                                           CharsetCase{"TelnetSilentForcedUtf8", true, "", ",utf8", true},
                                           CharsetCase{"StdioTermXterm", false, "xterm-256color", "", false},
                                           CharsetCase{"StdioTermXtermForcedUtf8", false, "xterm", ",utf8", true},
                                           CharsetCase{"StdioTermAnsi", false, "ansi", "", false},
                                           CharsetCase{"StdioTermXtermForcedCp437", false, "xterm", ",cp437", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(RemoteCharset, WallRuleInTheTerminalsCharacterSet) {
  const CharsetCase& C = GetParam();
  DoorDirectory Dir;
  const std::string Rule = C.Utf8 ? [] {
    std::string R;
    for (int I = 0; I < 78; ++I) R += "─";
    return R;
  }()
                                  : std::string(78, '\xc4');
  const std::string Term = "TERM="s + (C.Telnet ? "xterm" : C.Type);  // a telnet line asks instead
  int Fds[2] = {-1, -1};
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;
  if (C.Telnet) {
    const int Port = FreeTcpPort();
    Door = std::make_unique<DoorProcess>(
        Dir, std::vector<std::string>{"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port) + C.Options,
                                      "QUORVANE_CONSOLE=none", Term});
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port), true);
    Caller->TerminalType = C.Type;
    Caller->TypeAgreedBefore = C.AgreedBefore;
  } else {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
    Door = std::make_unique<DoorProcess>(Dir, std::vector<std::string>{"QUORVANE_COM1=stdio"s + C.Options, Term}, Fds[1]);
    close(Fds[1]);
    Caller = std::make_unique<RemoteCaller>(Fds[0], false);
  }
  ASSERT_GE(Caller->Fd, 0);
  ASSERT_TRUE(Caller->WaitFor(Rule + "\x1b[0;37;40m\r\n")) << Caller->Seen;
  ASSERT_TRUE(Caller->WaitFor(Quit)) << Caller->Seen;
  // Nothing of the other character set came before.
  EXPECT_EQ(Caller->Seen.find(C.Utf8 ? "\xc4"s : "─"s), std::string::npos) << Caller->Seen;
  Caller->Send("q");
  EXPECT_TRUE(Caller->WaitForHangUp(15000));
  EXPECT_EQ(Door->Wait(15000), 0);
}

TEST(RemoteCaller, HangingUpAtTheMenuEndsTheDoor) {
  DoorDirectory Dir;
  Dir.Write("Wall.dat", "old\r\n\r\n\r\n\r\n\r\nSomeone\r\n");
  const int Port = FreeTcpPort();
  DoorProcess Door(Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"});
  {
    RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
    ASSERT_TRUE(Caller.WaitFor(Quit)) << Caller.Seen;
  }
  // Gone while the door waits for a key: the carrier is found lost at once, not by the
  // inactivity guard three minutes later.
  EXPECT_EQ(Door.Wait(10000), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "old\r\n\r\n\r\n\r\n\r\nSomeone\r\n");
}

TEST(RemoteCaller, LineThatCannotBeOpenedIsReportedAndEndsTheDoor) {
  DoorDirectory Dir;
  DoorProcess Door(Dir, {"QUORVANE_COM1=/nonexistent/ttyS0", "QUORVANE_CONSOLE=none"});
  EXPECT_EQ(Door.Wait(20000), 0);
  EXPECT_EQ(Dir.Read("door.err"),
            "quorvane: COM1: cannot use the line /nonexistent/ttyS0: cannot open: No such file or directory. No "
            "carrier.\n");
}
}  // namespace

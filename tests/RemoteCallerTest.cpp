// The whole door serving a remote caller: build/quorvane with a DOOR.SYS on COM1 at
// 38400, the caller on a loopback telnet connection or on the door's standard I/O.
#include <sys/socket.h>

#include <string>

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
  DoorProcess Door(Dir, {"QUORVANE_COM1=stdio"}, Fds[1]);
  close(Fds[1]);
  RemoteCaller Caller(Fds[0], false);
  RunVisit(Caller, Door, Dir, "\r", "");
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

// SPDX-License-Identifier: MIT
// A remote caller the door cannot reach as set up is reported on standard error (the
// BBS's log) and the door ends with 0 at once, instead of a silent end or a wait for a
// keyboard that is not there; and a nonstandard IRQ needs no second setting.
#include <sys/socket.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LinePeer.h"
#include "support/RemoteCaller.h"

namespace {
const std::string Menu = "(A)dd to Wall. (Q)uit. ";

// DOOR.SYS as DoorDirectory writes it, with another first line.
std::string DoorSysOn(const std::string& Port) {
  std::vector<std::string> Lines(38, "0");
  Lines[0] = Port;
  Lines[1] = "38400";
  Lines[9] = "Jane Q Caller";
  Lines[18] = "60";
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  return Text;
}

TEST(UnreachableCaller, IsReportedAndEndsTheDoor) {
  struct Case {
    const char* What;
    const char* BbsType;
    const char* DropName;
    std::string Drop;
    std::vector<std::string> Params;
    std::vector<std::string> Env;
    std::string Log;
  };
  const Case Cases[] = {
      {"a port beyond COM4", "GAP", "DOOR.SYS", DoorSysOn("COM5:"), {}, {},
       "quorvane: ERROR: The drop file names COM5, but only COM1 to COM4 can be used!\n"},
      {"a DOOR32.SYS socket that is not open", "DOOR32", "DOOR32.SYS",
       "2\r\n77\r\n38400\r\nSome BBS\r\n1\r\nJane Q Caller\r\nJanie\r\n30\r\n45\r\n1\r\n1\r\n", {}, {},
       "quorvane: ERROR: DOOR32.SYS names socket 77, which is not open in this process!\n"},
      {"an IRQ set on the line that is not the door's", "GAP", "DOOR.SYS", DoorSysOn("COM1:"), {"5"},
       {"QUORVANE_COM1=tcp:127.0.0.1:1,irq=7"},
       "quorvane: COM1: the line tcp:127.0.0.1:1 is set to IRQ 7, but the door listens on IRQ 5: give the door's "
       "command line and irq= in QUORVANE_COM1 the same IRQ. No carrier.\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    DoorDirectory Dir;
    Dir.Write(C.DropName, C.Drop);
    Dir.Write("door.cfg", std::string(C.BbsType) + "\r\n" + Dir.Path + "\r\n\r\n\r\n0\r\n");
    std::vector<std::string> Command = {QUORVANE_BINARY, "door.cfg"};
    Command.insert(Command.end(), C.Params.begin(), C.Params.end());
    std::vector<std::string> Env = C.Env;
    Env.push_back("QUORVANE_CONSOLE=none");
    DoorProcess Door(Dir, Env, -1, Command);
    // Standard input is /dev/null: a door that took this for a local visit would wait
    // for keys until the inactivity guard, three minutes on.
    EXPECT_EQ(Door.Wait(10000), 0);
    EXPECT_EQ(Dir.Read("door.err"), C.Log);
  }
}

TEST(UnreachableCaller, NonstandardIrqOnTheCommandLineAloneWiresThePort) {
  // "quorvane door.cfg 5" without irq=5 on the line: the port follows the door, and the
  // caller's keys are read.
  DoorDirectory Dir;
  const int Port = FreeTcpPort();
  DoorProcess Door(Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"}, -1,
                   {QUORVANE_BINARY, "door.cfg", "5"});
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_TRUE(Caller.WaitFor(Menu)) << Caller.Seen;
  Caller.Send("q");
  EXPECT_TRUE(Caller.WaitForHangUp(15000));
  EXPECT_EQ(Door.Wait(10000), 0);
}
}  // namespace

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/dropfile/DropFile.h"
#include "door/startup/DoorInfo.h"
#include "platform/line/CallerLine.h"
#include "support/DropFixture.h"

namespace {
std::vector<std::string> Door32Lines(int CommType, int Handle, const std::string& Rate, const std::string& Emulation) {
  return {std::to_string(CommType), std::to_string(Handle), Rate, "Some BBS 1.0", "4711", "Jane Caller", "Janie",
          "30", "45", Emulation, "3"};
}

DoorInfoRecord Door32Record(int16_t ComPort, int32_t Rate, uint8_t Ansi) {
  DoorInfoRecord R = StartRecord();
  R.UserName = "Jane Caller";
  R.UserAlias = "Janie";
  R.SecurityLevel = 30;
  R.MinutesAllowed = 45;
  R.AnsiEnabled = Ansi;
  R.NodeNumber = 3;
  R.ComPort = ComPort;
  R.BaudRate = Rate;
  return R;
}

// The socket the BBS hands over, closed with the test: a descriptor left open would be
// inherited by the doors later tests start (one at 5 is the line "COM5" means to them).
struct HandedOver {
  int Pair[2] = {-1, -1};
  HandedOver() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair), 0); }
  ~HandedOver() {
    for (const int Fd : Pair)
      if (Fd >= 0) close(Fd);
  }
};

class Door32Sys : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    unsetenv("QUORVANE_COM1");
  }
};
}  // namespace

TEST_F(Door32Sys, TelnetSocketBindsComOne) {
  HandedOver Socket;
  for (const char* End : {"\r\n", "\n"}) {
    SCOPED_TRACE(End[0] == '\r' ? "CR LF" : "LF");
    WriteLines("DOOR32.SYS", Door32Lines(2, Socket.Pair[0], "38400", "1"), End);
    DoorInfo = StartRecord();
    ReadDoor32Sys();
    ExpectDoorInfo(Door32Record(1, 38400, 1));
    // COM1 is now the handed-over socket.
    EXPECT_TRUE(CallerLineConfigured(1));
  }
}

TEST_F(Door32Sys, SerialHandleBindsComOne) {
  HandedOver Socket;
  WriteLines("DOOR32.SYS", Door32Lines(1, Socket.Pair[0], "19200", "0"));
  ReadDoor32Sys();
  ExpectDoorInfo(Door32Record(1, 19200, 0));
  EXPECT_TRUE(CallerLineConfigured(1));
}

TEST_F(Door32Sys, RemoteCallerWithoutRateGetsOne) {
  HandedOver Socket;
  WriteLines("door32.sys", Door32Lines(2, Socket.Pair[0], "0", "2"));
  ReadDoor32Sys();
  ExpectDoorInfo(Door32Record(1, 115200, 1));
}

TEST_F(Door32Sys, LocalTypeWithoutLineIsLocal) {
  WriteLines("DOOR32.SYS", Door32Lines(0, 0, "38400", "0"));
  ReadDoor32Sys();
  ExpectDoorInfo(Door32Record(0, 0, 0));
}

TEST_F(Door32Sys, LocalTypeUsesTheConfiguredLine) {
  // Packages that run doors on standard I/O write type 0 and handle -1 or 0; the
  // sysop names the caller's line for COM1.
  setenv("QUORVANE_COM1", "stdio", 1);
  for (const int Handle : {-1, 0}) {
    SCOPED_TRACE(Handle);
    WriteLines("DOOR32.SYS", Door32Lines(0, Handle, "0", "1"));
    DoorInfo = StartRecord();
    ReadDoor32Sys();
    ExpectDoorInfo(Door32Record(1, 115200, 1));
  }
  WriteLines("DOOR32.SYS", Door32Lines(2, -1, "57600", "1"));
  DoorInfo = StartRecord();
  ReadDoor32Sys();
  ExpectDoorInfo(Door32Record(1, 57600, 1));
  unsetenv("QUORVANE_COM1");
}

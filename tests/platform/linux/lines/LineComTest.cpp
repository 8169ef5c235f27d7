// SPDX-License-Identifier: MIT
// The driver over a real line: COM ports configured by QUORVANE_COMn, the UART talking
// to a socket through the CallerLine seam.
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Process.h"
#include "platform/line/CallerLine.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Service.h"
#include "support/FakeClock.h"
#include "support/LinePeer.h"
#include "support/MemoryLine.h"

namespace {
using namespace std::string_literals;

// The door's waits: the idle hooks hand output to the kernel.
void DoorWaits() { PlatformWaitUntil(FakeClockNow() + 1'000'000); }

// Takes input as the door's polling would: the poll loop reads the socket, the next
// port access moves the bytes through the UART into the ring.
std::string ReadRing(std::size_t Count) {
  std::string Got;
  for (int I = 0; I < 200 && Got.size() < Count; ++I) {
    PumpLines(5);
    RunServicePasses(3);  // into the FIFO; the character time-out raises the interrupt
    while (ComCharReady()) Got += static_cast<char>(ComReadChar());
  }
  return Got;
}

struct LineComTest : ::testing::Test {
  int Fds[2] = {-1, -1};
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
  }
  void TearDown() override {
    CloseCallerLines();
    for (int Fd : Fds)
      if (Fd >= 0) close(Fd);
  }
};

TEST_F(LineComTest, DriverTalksToTheConfiguredLineOnItsIrq) {
  // COM2 on IRQ 5, as "quorvane DOOR.CFG 5" with QUORVANE_COM2=fd:N,irq=5.
  setenv("QUORVANE_COM2", ("fd:" + std::to_string(Fds[0]) + ",irq=5").c_str(), 1);
  SetCommandLine({"DOOR.CFG", "5"});
  DoorInfo.NonStdIrq = 5;
  OpenCallerLines();
  EXPECT_TRUE(CallerLineConfigured(2));
  EXPECT_FALSE(CallerLineConfigured(1));
  ComOpen(2);
  ComSetParams(38400, 8, 0, 1);
  EXPECT_TRUE(ComCarrier());

  ComSendString(Str255("Welcome to the wall\r\n"));
  ComSendString(Str255("\x1b[1;33mA\xff"s));
  DoorWaits();
  EXPECT_EQ(PeerRead(Fds[1], 30), "Welcome to the wall\r\n\x1b[1;33mA\xff"s);

  PeerWrite(Fds[1], "a\r");
  EXPECT_EQ(ReadRing(2), "a\r");

  // The caller hangs up: what was typed comes first, then the carrier is gone.
  PeerWrite(Fds[1], "q");
  close(Fds[1]);
  Fds[1] = -1;
  EXPECT_EQ(ReadRing(1), "q");
  EXPECT_FALSE(ComCarrier());
  ComSendString(Str255("Loss of Carrier Detected!  Returning to BBS!"));  // does not stall
  ComClose();
}

// A door that runs on without sleeping still hears its caller: the service passes look
// at the line once a millisecond has passed, counted from the first pass after the
// door's last kernel wait (the pass right after it reads no clock).
TEST_F(LineComTest, WhileTheDoorRunsTheLineIsLookedAtEveryMillisecond) {
  setenv("QUORVANE_COM1", ("fd:" + std::to_string(Fds[0])).c_str(), 1);
  OpenCallerLines();
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);
  PumpLines(0);
  RunServicePasses(1);
  PeerWrite(Fds[1], "k");
  std::string Got;
  for (int Ms = 0; Ms < 5 && Got.empty(); ++Ms) {
    FakeClockAdvanceMs(1);
    RunServicePasses(2 * ServicePeriodCalls);  // entry points of a door at work
    while (ComCharReady()) Got += static_cast<char>(ComReadChar());
  }
  EXPECT_EQ(Got, "k");
  // Every kernel wait starts the count again.
  for (int Wait = 0; Wait < 3; ++Wait) {
    PumpLines(0);
    RunServicePasses(1);
    PeerWrite(Fds[1], std::string(1, static_cast<char>('0' + Wait)));
    Got.clear();
    for (int Ms = 0; Ms < 5 && Got.empty(); ++Ms) {
      FakeClockAdvanceMs(1);
      RunServicePasses(2 * ServicePeriodCalls);
      while (ComCharReady()) Got += static_cast<char>(ComReadChar());
    }
    EXPECT_EQ(Got, std::string(1, static_cast<char>('0' + Wait))) << "after wait " << Wait;
  }
}

// Once a port's line is open the UART talks to it without the port's slot between
// them; as the lines close the slot is back, so the port opens its line again at its
// next use, and a line attached to the port meanwhile stays on it.
TEST_F(LineComTest, TheSlotStepsAsideWhileItsLineIsOpenAndIsBackAtClose) {
  setenv("QUORVANE_COM1", ("fd:" + std::to_string(Fds[0])).c_str(), 1);
  OpenCallerLines();
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);
  ComSendString(Str255("first"));
  DoorWaits();
  EXPECT_EQ(PeerRead(Fds[1], 5), "first");
  PeerWrite(Fds[1], "k");
  EXPECT_EQ(ReadRing(1), "k");

  CloseCallerLines();
  ComSendString(Str255("again"));
  DoorWaits();
  EXPECT_EQ(PeerRead(Fds[1], 5), "again");
  PeerWrite(Fds[1], "j");
  EXPECT_EQ(ReadRing(1), "j");

  MemoryLine Other;
  AttachMemoryLine(1, Other);
  CloseCallerLines();
  ComSendString(Str255("kept"));
  EXPECT_EQ(MemoryLineSent(Other), "kept");
  ComClose();
}

// The UART tells its line only a format that changed, so the format set while a serial
// line was open is the one its next opening applies.
TEST_F(LineComTest, ASerialLineOpenedAgainTakesTheFormatLastSet) {
  int Master = -1, Slave = -1;
  char Name[128];
  ASSERT_EQ(openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
  setenv("QUORVANE_COM1", Name, 1);
  OpenCallerLines();
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);
  ComSetParams(2400, 8, 0, 1);
  CloseCallerLines();
  termios T{};
  ASSERT_EQ(tcgetattr(Slave, &T), 0);
  cfsetospeed(&T, B9600);
  ASSERT_EQ(tcsetattr(Slave, TCSANOW, &T), 0);
  ComSendString(Str255("x"));
  DoorWaits();
  EXPECT_EQ(PeerRead(Master, 1), "x");
  ASSERT_EQ(tcgetattr(Slave, &T), 0);
  EXPECT_EQ(cfgetospeed(&T), B2400);
  ComClose();
  CloseCallerLines();
  unsetenv("QUORVANE_COM1");
  close(Master);
  close(Slave);
}

TEST_F(LineComTest, DescriptorFromTheDropFileSpeaksTelnet) {
  OpenCallerLines();
  ASSERT_TRUE(CallerLineUseDescriptor(1, Fds[0], true));
  EXPECT_TRUE(CallerLineConfigured(1));
  EXPECT_FALSE(CallerLineUseDescriptor(1, 9999, true));  // not an open descriptor
  ComOpen(1);
  ComSetParams(115200, 8, 0, 1);
  ComSendString(Str255("\xff"s));
  DoorWaits();
  // The offer, the question for the terminal type, then the byte doubled.
  EXPECT_EQ(PeerReadQuiet(Fds[1]), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x18\xff\xff"s);
  PeerWrite(Fds[1], "x\r\n");
  EXPECT_EQ(ReadRing(2), "x\r");
  // The last words, sent with no wait after them, go out when the lines close at exit.
  ComSendString(Str255("Returning to BBS"));
  ComClose();
  CloseCallerLines();
  // The caller typed without answering DO TTYPE: it is asked for its type once.
  EXPECT_EQ(PeerReadQuiet(Fds[1]), "\xff\xfa\x18\x01\xff\xf0Returning to BBS"s);
}

TEST_F(LineComTest, StdioIsRecognisedFromTheEnvironment) {
  EXPECT_FALSE(CallerOnStdio());
  setenv("QUORVANE_COM3", "stdio,utf8", 1);
  EXPECT_TRUE(CallerOnStdio());
  setenv("QUORVANE_COM3", "stdio-ish", 1);
  EXPECT_FALSE(CallerOnStdio());
}
}  // namespace

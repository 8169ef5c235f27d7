// A caller who stops reading, on the lines as the door opens them over a socket pair
// and on the fake clock: XOFF behind a full receive ring holds output at once, and
// output that makes no progress for the inactivity limit ends the visit as inactivity
// with what is queued for the caller bounded.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "platform/dos/Process.h"
#include "platform/line/LineFilter.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/linux/lines/LineSetting.h"
#include "platform/linux/lines/Lines.h"
#include "platform/pc/Clock.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Keyboard.h"
#include "support/DoorScreen.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

namespace {
constexpr char Xoff = 0x13;
constexpr char Xon = 0x11;

// Everything Fd has for the reader now, without waiting.
std::string Drain(int Fd) {
  std::string Got;
  char Buffer[65536];
  for (ssize_t N; (N = read(Fd, Buffer, sizeof Buffer)) > 0;) Got.append(Buffer, static_cast<std::size_t>(N));
  return Got;
}

// The caller's end of a socket pair and the door's line over the other end, built as the
// door builds every line, on COM1. What the caller sent before is there when it opens.
struct SocketCaller {
  int Peer = -1;
  CallerLine Line, Base;

  void Open(const std::string& SentFirst, bool Telnet = false) {
    int Fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
    Peer = Fds[0];
    fcntl(Peer, F_SETFL, O_NONBLOCK);
    if (!SentFirst.empty()) {
      ASSERT_EQ(write(Peer, SentFirst.data(), SentFirst.size()), static_cast<ssize_t>(SentFirst.size()));
    }
    std::string Error;
    const std::string Setting = "fd:" + std::to_string(Fds[1]) + (Telnet ? ",telnet" : "");
    ASSERT_TRUE(OpenLine(ParseLineSetting(Setting, 1), Line, Base, Error)) << Error;
    // Opened as the door opens it: the port first, the line on its first use. Nothing
    // is on the connector meanwhile (a line left there by another test would be opened).
    DetachCallerLine(1);
    ComOpen(1);
    AttachCallerLine(1, Line);
    ComSetParams(38400, 8, 0, 1);
    RunServicePasses(8);
  }
  // Takes what the door has sent on to the kernel.
  void Flush() {
    ComHardwareHandOver();
    Line.Flush(Line.Ctx);
  }
  ~SocketCaller() {
    ComClose();
    DetachCallerLine(1);
    if (Line.Close != nullptr) Line.Close(Line.Ctx);
    if (Peer >= 0) close(Peer);
  }
};

class StalledCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorInfo.BaudRate = 38400;
    DoorInfo.AnsiEnabled = 1;
    DoorInfo.MinutesAllowed = 60;
    StampStartTimeNow();
    ResetDoorScreen();
    KeyboardClear();
  }
};

TEST_F(StalledCaller, XoffBehindAFullReceiveRingHoldsOutputAtOnce) {
  struct Case {
    const char* Name;
    std::size_t Keys;
  } const Cases[] = {{"10 keys", 10}, {"1,100 keys: the ring is full", 1100}, {"3,000 keys", 3000}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SocketCaller Caller;
    Caller.Open(std::string(C.Keys, '+') + Xoff);
    if (HasFatalFailure()) return;
    const std::string Page(2000, 'p');
    DoorPrint(Page.substr(0, 255));
    for (std::size_t At = 255; At < Page.size(); At += 255) DoorPrint(Page.substr(At, 255));
    Caller.Flush();
    EXPECT_EQ(Drain(Caller.Peer), "") << "sent after the XOFF";
    // XON lets it go, all of it; the keys before the XOFF are still the door's.
    ASSERT_EQ(write(Caller.Peer, &Xon, 1), 1);
    FdLinesLook();
    Caller.Flush();
    EXPECT_EQ(Drain(Caller.Peer), Page);
    std::size_t Keys = 0;
    for (int Pass = 0; Pass < 200 && Keys < C.Keys; ++Pass) {
      while (ComCharReady()) Keys += ComReadChar() == '+';
      RunServicePasses(2);
    }
    EXPECT_EQ(Keys, C.Keys);
    EXPECT_FALSE(ComCharReady());
  }
}

// Output that the caller never takes: the page's output waits, then the door gives the
// caller up as it gives up a caller who types nothing. Ten minutes on the caller goes
// away for good, which would end a door that waited longer with the carrier instead.
TEST_F(StalledCaller, OutputWithoutProgressEndsTheVisitAsInactivity) {
  struct Case {
    const char* Name;
    std::string SentFirst;
    bool Telnet;
  } const Cases[] = {
      {"a socket nobody reads", "", false},
      {"XOFF left on", std::string(1, Xoff), false},
      {"telnet answers to a caller who never reads", "", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SocketCaller Caller;
    Caller.Open(C.SentFirst, C.Telnet);
    if (HasFatalFailure()) return;
    if (C.Telnet) {
      // Refusals to queue, as many as the kernel takes.
      std::string Asks;
      for (int I = 0; I < 20000; ++I) Asks += "\xff\xfd\x63";
      (void)write(Caller.Peer, Asks.data(), Asks.size());
      FdLinesLook();
      RunServicePasses(8);
    }
    auto Running = std::make_shared<bool>(true);
    const int Peer = Caller.Peer;
    FakeClockAfterMs(600'000, [Running, Peer] {
      if (!*Running) return;
      shutdown(Peer, SHUT_RDWR);
      FdLinesLook();
    });
    const int64_t Start = FakeClockNow();
    ProgramEnd End{-1};
    try {
      const std::string Line(250, 'x');
      for (int I = 0; I < 1200; ++I) DoorPrintLn(Line);  // more than the kernel holds
      (void)DoorGetKey();
      ADD_FAILURE() << "the door waited on";
    } catch (const ProgramEnd& E) {
      End = E;
    }
    *Running = false;
    EXPECT_EQ(End.Reason, EndReason::Inactivity) << End.Detail;
    EXPECT_NE(End.Detail, "");
    const double Seconds = static_cast<double>(FakeClockNow() - Start) / NsPerSecond;
    EXPECT_GE(Seconds, 180.0);
    EXPECT_LT(Seconds, 240.0);
    EXPECT_EQ(ScreenLine(22), "Keyboard input time has expired!");
    // What the door holds for the caller: the descriptor line's buffer at most.
    EXPECT_LE(FdLineGetStats(Caller.Base).Pending, LineTransmitCapacity);
  }
}

// A caller who pressed Ctrl-S and walked away: the visit ends as inactivity, and when
// the door gives the line back the output its XOFF held goes out, the last message with it.
TEST_F(StalledCaller, XoffLeftOnGetsTheLastMessageWhenTheDoorLetsTheLineGo) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  const int Peer = Fds[0];
  fcntl(Peer, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(write(Peer, &Xoff, 1), 1);
  // The socket as a BBS hands it over, behind COM1's line as the door opens it.
  ASSERT_TRUE(CallerLineUseDescriptor(1, Fds[1], false));
  OpenCallerLines();
  ComOpen(1);
  ComSetParams(38400, 8, 0, 1);
  EndReason Reason = EndReason::Quit;
  try {
    DoorPrintLn("the menu");
    (void)DoorGetKey();
  } catch (const ProgramEnd& E) {
    Reason = E.Reason;
  }
  ComClose();
  EXPECT_EQ(Drain(Peer), "") << "nothing while the XOFF holds";
  CloseCallerLines();
  close(Fds[1]);
  for (int Port = 1; Port <= 4; ++Port) DetachCallerLine(Port);
  EXPECT_EQ(Reason, EndReason::Inactivity);
  const std::string Got = Drain(Peer);
  EXPECT_NE(Got.find("the menu"), std::string::npos) << Got;
  EXPECT_NE(Got.find("Keyboard input time has expired!"), std::string::npos) << Got;
  close(Peer);
}
}  // namespace

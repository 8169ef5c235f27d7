// SPDX-License-Identifier: MIT
// The monitor server inside the test's process, timed by the fake clock: how often a
// busy screen goes out, and a monitor that stops reading catching up.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/console/MonitorProtocol.h"
#include "platform/linux/console/MonitorServer.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Service.h"
#include "platform/pc/Video.h"
#include "support/FakeClock.h"
#include "support/MonitorPeer.h"
#include "support/TempDir.h"

namespace {
struct ServedConsole {
  TempDir Dir;
  std::string Socket = Dir.Path + "/run/node7.sock";
  ServedConsole() {
    FakeClockInstall();
    setenv("QUORVANE_CONSOLE", ("unix:" + Dir.Path + "/run/node%N.sock").c_str(), 1);
    MonitorServerStart(7, "Jane Q Caller");
  }
  ~ServedConsole() {
    MonitorServerStop(0);
    unsetenv("QUORVANE_CONSOLE");
  }
  // What the door does between two of its steps: the kernel's news taken in, the hooks run.
  static void Step() {
    PollLook();
    RunServiceHooks();
  }
  // What the door has sent is in the socket by the time a step returns.
  static void Drain(MonitorPeer& M) {
    for (pollfd P{M.Fd, POLLIN, 0}; M.Fd >= 0 && poll(&P, 1, 0) == 1;) M.Pump(0);
  }
  // A monitor attached and shown the screen, the door serving it meanwhile.
  static void Attach(MonitorPeer& M, const std::string& Path) {
    ASSERT_TRUE(M.Connect(Path));
    std::string Opening = MonitorGreeting();
    AppendFrame(Opening, FrameWatch, {});
    M.SendRaw(Opening);
    for (int I = 0; I < 100 && M.Updates == 0; ++I) {
      Step();
      Drain(M);
    }
    ASSERT_EQ(M.Node, 7);
    ASSERT_GT(M.Updates, 0);
  }
};

// Every row of the screen changed, as a scrolling title changes it.
void ChangeEveryRow(int Step) {
  uint8_t* Cells = DisplayMemory();
  for (int I = 0; I < 4000; I += 2) Cells[I] = static_cast<uint8_t>('A' + (Step + I / 160) % 26);
}

TEST(MonitorServer, BusyScreenGoesOutOnceAnIntervalAndAStalledMonitorCatchesUp) {
  ServedConsole C;
  MonitorPeer Reading, Stalled;
  ServedConsole::Attach(Reading, C.Socket);
  ServedConsole::Attach(Stalled, C.Socket);

  // A second of output that changes the screen every millisecond of the clock; the
  // reading monitor takes all it is sent, the stalled one nothing.
  const int Before = Reading.Updates;
  const std::size_t ReadingBefore = Reading.Received, StalledBefore = Stalled.Received;
  constexpr int Ms = 1000;
  for (int Step = 0; Step < Ms; ++Step) {
    ChangeEveryRow(Step);
    FakeClockAdvanceMs(1);
    ServedConsole::Step();
    ServedConsole::Drain(Reading);
  }
  const int Updates = Reading.Updates - Before;
  const int Intervals = static_cast<int>(Ms * 1'000'000LL / MonitorIntervalNs);
  EXPECT_LE(Updates, Intervals + 1);
  EXPECT_GE(Updates, Intervals - 1);

  // Reading again, the stalled one is brought to the screen as it is, not through every step.
  for (int I = 0; I < 200 && std::memcmp(Stalled.Cells.data(), DisplayMemory(), 4000) != 0; ++I) {
    ServedConsole::Drain(Stalled);
    FakeClockAdvanceMs(MonitorIntervalNs / 1'000'000);
    ServedConsole::Step();
  }
  EXPECT_EQ(std::memcmp(Stalled.Cells.data(), DisplayMemory(), 4000), 0) << Stalled.Screen();
  EXPECT_LT(Stalled.Received - StalledBefore, (Reading.Received - ReadingBefore) / 2);
}

TEST(MonitorServer, FirstChangeAfterAQuietSpellGoesOutAtOnce) {
  ServedConsole C;
  MonitorPeer M;
  ServedConsole::Attach(M, C.Socket);
  FakeClockAdvanceMs(500);
  ServedConsole::Step();
  ServedConsole::Drain(M);
  const int Before = M.Updates;
  ChangeEveryRow(1);
  ServedConsole::Step();
  ServedConsole::Drain(M);
  EXPECT_EQ(M.Updates, Before + 1) << "the first change waited";
  // A second change within the interval of the first waits for its end.
  ChangeEveryRow(2);
  FakeClockAdvanceMs(MonitorIntervalNs / 1'000'000 - 1);
  ServedConsole::Step();
  ServedConsole::Drain(M);
  EXPECT_EQ(M.Updates, Before + 1) << "a change within the interval went out at once";
  FakeClockAdvanceMs(1);
  ServedConsole::Step();
  ServedConsole::Drain(M);
  EXPECT_EQ(M.Updates, Before + 2);
  EXPECT_EQ(std::memcmp(M.Cells.data(), DisplayMemory(), 4000), 0);
}
// A door that has just woken (a caller's key) first answers the caller: the service
// passes until it sleeps again send the monitors nothing, and the update goes out
// before the sleep, after the caller's lines have been flushed.
TEST(MonitorServer, AfterAWaitTheUpdateWaitsForTheDoorsNextSleep) {
  ServedConsole C;
  MonitorPeer M;
  ServedConsole::Attach(M, C.Socket);
  FakeClockAdvanceMs(500);
  PlatformWaitUntil(FakeClockNow());
  ServedConsole::Drain(M);
  const int Before = M.Updates;
  ChangeEveryRow(3);
  for (int Pass = 0; Pass < 3; ++Pass) {
    ServedConsole::Step();
    ServedConsole::Drain(M);
  }
  EXPECT_EQ(M.Updates, Before) << "an update went out before the door answered its caller";
  PlatformWaitUntil(FakeClockNow());
  ServedConsole::Drain(M);
  EXPECT_EQ(M.Updates, Before + 1);
  EXPECT_EQ(std::memcmp(M.Cells.data(), DisplayMemory(), 4000), 0);
}
}  // namespace

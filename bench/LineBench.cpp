// SPDX-License-Identifier: MIT
// The caller line under the UART driver, to a loopback TCP caller: throughput of long
// output against writing the same bytes to the socket directly, and the writes a page
// costs. The whole door's figures come from bench/door-line.sh.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "door/serial/Com.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Service.h"

namespace {
struct Loopback {
  int Door = -1;
  int Caller = -1;
};

Loopback Connect() {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
  listen(Listener, 1);
  socklen_t Len = sizeof A;
  getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
  Loopback L;
  L.Caller = socket(AF_INET, SOCK_STREAM, 0);
  connect(L.Caller, reinterpret_cast<sockaddr*>(&A), sizeof A);
  L.Door = accept(Listener, nullptr, nullptr);
  close(Listener);
  return L;
}

// The caller reads everything until the door closes its end.
std::thread Drain(int Fd) {
  return std::thread([Fd] {
    char Buffer[1 << 16];
    while (read(Fd, Buffer, sizeof Buffer) > 0) {
    }
  });
}

std::string Text(std::size_t Bytes) {
  std::string T;
  for (int I = 0; T.size() < Bytes; ++I) T += "\x1b[1;36mLine " + std::to_string(I) + " of a long file\r\n";
  T.resize(Bytes);
  return T;
}

void SendThroughDriver(const std::string& Data) {
  for (std::size_t I = 0; I < Data.size(); I += 255) ComSendString(Str255(Data.substr(I, 255)));
}

struct DoorLine {
  Loopback Socket;
  CallerLine Line;
  std::thread Reader;
  DoorLine() {
    signal(SIGPIPE, SIG_IGN);
    SetClockBackend(RealClockBackend());
    Socket = Connect();
    Line = FdLineCreate(Socket.Door, Socket.Door, FdLineKind::Stream, true);
    AttachCallerLine(1, Line);
    ComOpen(1);
    ComSetParams(115200, 8, 0, 1);
    Reader = Drain(Socket.Caller);
  }
  ~DoorLine() {
    ComClose();
    FdLineDrain(Line, 1000);
    DetachCallerLine(1);
    Line.Close(Line.Ctx);
    Reader.join();
    close(Socket.Caller);
  }
};

void BM_MegabyteThroughDriver(benchmark::State& State) {
  DoorLine Door;
  const std::string Data = Text(1 << 20);
  for (auto _ : State) {
    SendThroughDriver(Data);
    PlatformWaitUntil(ClockNowNs());  // the door waits: the rest goes out
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
}
BENCHMARK(BM_MegabyteThroughDriver)->Unit(benchmark::kMillisecond);

void BM_MegabyteStraightToSocket(benchmark::State& State) {
  const Loopback Socket = Connect();
  std::thread Reader = Drain(Socket.Caller);
  const std::string Data = Text(1 << 20);
  for (auto _ : State) {
    std::size_t Done = 0;
    while (Done < Data.size()) Done += static_cast<std::size_t>(write(Socket.Door, Data.data() + Done, Data.size() - Done));
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
  close(Socket.Door);
  Reader.join();
  close(Socket.Caller);
}
BENCHMARK(BM_MegabyteStraightToSocket)->Unit(benchmark::kMillisecond);

// A full wall page (about 1,800 bytes) sent as the door sends it, then the door waits.
void BM_PageWrites(benchmark::State& State) {
  DoorLine Door;
  const std::string Page = Text(1800);
  uint64_t Writes = 0;
  for (auto _ : State) {
    const uint64_t Before = FdLineGetStats(Door.Line).WriteCalls;
    SendThroughDriver(Page);
    PlatformWaitUntil(ClockNowNs());
    Writes += FdLineGetStats(Door.Line).WriteCalls - Before;
  }
  State.counters["writes_per_page"] = benchmark::Counter(static_cast<double>(Writes) / State.iterations());
}
BENCHMARK(BM_PageWrites);
}  // namespace

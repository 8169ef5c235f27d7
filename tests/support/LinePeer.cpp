/*
 * Drives both ends of a caller line from a single test thread. The line functions alternate
 * non-waiting transfers with short runs of the poll loop, while the peer functions work on a plain
 * descriptor with poll and do not run that loop. Timeouts are measured on the steady clock, so a
 * simulated door clock does not affect them.
 */
#include "support/LinePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

sockaddr_in Loopback(int Port) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return A;
}
}  // namespace

void PumpLines(int Ms) {
  // The real clock is read here so that the wait is genuine even while the fake clock is
  // installed.
  const int64_t Now = RealClockNowNs();
  PollWaitUntilNs(Now + Ms * (NsPerSecond / 1000), Now);
}

std::string LineReceive(const CallerLine& Line, std::size_t Count, int TimeoutMs) {
  std::string Got;
  const int64_t End = NowMs() + TimeoutMs;
  while (Got.size() < Count && NowMs() < End) {
    uint8_t Buffer[4096];
    // Never asks for more than is still missing, so bytes beyond Count stay in the line for the
    // next call.
    const std::size_t N = Line.Receive(Line.Ctx, Buffer, std::min(sizeof Buffer, Count - Got.size()));
    if (N > 0) {
      Got.append(reinterpret_cast<char*>(Buffer), N);
      continue;
    }
    PumpLines(10);
  }
  return Got;
}

bool LineSend(const CallerLine& Line, const std::string& Text, int TimeoutMs) {
  std::size_t Done = 0;
  const int64_t End = NowMs() + TimeoutMs;
  while (Done < Text.size()) {
    const std::size_t N =
        Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Text.data()) + Done, Text.size() - Done);
    // The line may take only part: if it accepts 4 of 10 bytes, the next offer starts at the
    // fifth.
    Done += N;
    if (N == 0) {
      // The deadline counts only when nothing was accepted, so a slow line that keeps taking bytes
      // may run past TimeoutMs.
      if (NowMs() >= End) return false;
      PumpLines(10);
    }
  }
  return true;
}

std::string PeerRead(int Fd, std::size_t Count, int TimeoutMs) {
  std::string Got;
  const int64_t End = NowMs() + TimeoutMs;
  while (Got.size() < Count) {
    const int64_t Left = End - NowMs();
    if (Left <= 0) break;
    pollfd P{Fd, POLLIN, 0};
    // A timeout or a poll error ends the read, and what has arrived so far is returned.
    if (poll(&P, 1, static_cast<int>(Left)) <= 0) break;
    char Buffer[65536];
    const ssize_t N = read(Fd, Buffer, std::min(sizeof Buffer, Count - Got.size()));
    if (N <= 0) break;
    Got.append(Buffer, static_cast<std::size_t>(N));
  }
  return Got;
}

std::string PeerReadQuiet(int Fd, int QuietMs) {
  std::string Got;
  for (;;) {
    pollfd P{Fd, POLLIN, 0};
    // Each chunk starts the quiet period anew, so a peer that keeps sending keeps this call going.
    if (poll(&P, 1, QuietMs) <= 0) return Got;
    char Buffer[65536];
    const ssize_t N = read(Fd, Buffer, sizeof Buffer);
    if (N <= 0) return Got;
    Got.append(Buffer, static_cast<std::size_t>(N));
  }
}

void PeerWrite(int Fd, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    // A full non-blocking descriptor is polled for room in steps of 100 ms; other errors end the
    // write silently.
    if (N < 0 && errno == EAGAIN) {
      pollfd P{Fd, POLLOUT, 0};
      poll(&P, 1, 100);
      continue;
    }
    if (N <= 0) return;
    Done += static_cast<std::size_t>(N);
  }
}

int ListenLoopback(int& Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port, which getsockname then reports.
  sockaddr_in A = Loopback(0);
  bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  listen(Fd, 4);
  socklen_t Len = sizeof A;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
  Port = ntohs(A.sin_port);
  return Fd;
}

int FreeTcpPort() {
  int Port = 0;
  close(ListenLoopback(Port));
  return Port;
}

int ConnectLoopback(int Port, int TimeoutMs) {
  const int64_t End = NowMs() + TimeoutMs;
  for (;;) {
    // Each try takes a new socket, since one whose connect failed cannot portably be reused. At
    // least one try is made, even with a timeout of 0.
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = Loopback(Port);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) return Fd;
    close(Fd);
    if (NowMs() >= End) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

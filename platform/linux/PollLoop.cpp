#include "platform/linux/PollLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/pc/Clock.h"

constinit uint64_t PollWaits = 0;

namespace {
struct Watch {
  int Fd;
  short Events;
  PollCallback Callback;
  void* Ctx;
};

struct {
  std::vector<Watch> Watches;
  // What poll is given: the watches, kept from one poll to the next (the door polls at
  // every key) and made again after a change to them.
  std::vector<pollfd> Fds;
  bool FdsStale = true;
  // Made with Fds: how many watches lead it (the signal pipe follows), and its length.
  std::size_t Watched = 0;
  std::size_t Listed = 0;
} Poll = {};

// A pipe a signal handler writes to, watched by every wait (the self-pipe: a signal
// between the door's last look and ppoll would otherwise sleep until the deadline).
// Made before main runs, so no handler finds it missing.
struct WakePipe {
  int Read = -1;
  int Write = -1;
  WakePipe() {
    int Fds[2];
    if (pipe2(Fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    Read = Fds[0];
    Write = Fds[1];
  }
};
const WakePipe Wake;

void DrainWake() {
  char Bytes[64];
  while (read(Wake.Read, Bytes, sizeof Bytes) > 0) {
  }
}
}  // namespace

void PollWakeFromSignal() {
  const int Saved = errno;
  const char Byte = 0;
  if (Wake.Write >= 0) {
    const ssize_t Ignored = write(Wake.Write, &Byte, 1);  // a full pipe wakes the wait already
    (void)Ignored;
  }
  errno = Saved;
}

void PollWatch(int Fd, short Events, PollCallback Callback, void* Ctx) {
  Poll.FdsStale = true;
  for (Watch& W : Poll.Watches)
    if (W.Fd == Fd) {
      W = Watch{Fd, Events, Callback, Ctx};
      return;
    }
  Poll.Watches.push_back(Watch{Fd, Events, Callback, Ctx});
}

void PollSetEvents(int Fd, short Events) {
  Poll.FdsStale = true;
  for (Watch& W : Poll.Watches)
    if (W.Fd == Fd) W.Events = Events;
}

void PollUnwatch(int Fd) {
  Poll.FdsStale = true;
  std::erase_if(Poll.Watches, [Fd](const Watch& W) { return W.Fd == Fd; });
}

namespace {
// The offset of local time changes only on the hour (summer time), so it is worked out
// once a minute: the door reads the clock at every key, and the time zone conversion
// costs far more than the reading.
struct {
  time_t MinuteStart = -60;  // the first second of the minute the offset is for
  long Offset = 0;
} LocalOffset = {};

[[gnu::noinline]] void WorkOutLocalOffset(time_t Seconds) {
  LocalOffset.MinuteStart = Seconds - Seconds % 60;
  tm Local{};
  localtime_r(&Seconds, &Local);
  LocalOffset.Offset = Local.tm_gmtoff;
}
}  // namespace

int64_t RealClockNowNs() {
  timespec Ts;
  clock_gettime(CLOCK_REALTIME, &Ts);
  if (Ts.tv_sec < LocalOffset.MinuteStart || Ts.tv_sec - LocalOffset.MinuteStart >= 60) WorkOutLocalOffset(Ts.tv_sec);
  return (static_cast<int64_t>(Ts.tv_sec) + LocalOffset.Offset) * NsPerSecond + Ts.tv_nsec;
}

int64_t RealMonotonicNs() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * NsPerSecond + Ts.tv_nsec;
}

ClockBackend RealClockBackend() { return ClockBackend{RealClockNowNs, PollWaitUntilNs, RealMonotonicNs}; }

namespace {
// What poll is given: the watches in their order, then the signal pipe, where only a
// wait listens for signals (a look that took the wake-up would leave the next wait to
// sleep through the signal it stands for).
void MakePollList() {
  Poll.FdsStale = false;
  Poll.Fds.clear();
  for (const Watch& W : Poll.Watches) Poll.Fds.push_back(pollfd{W.Fd, W.Events, 0});
  if (Wake.Read >= 0) Poll.Fds.push_back(pollfd{Wake.Read, POLLIN, 0});
  Poll.Watched = Poll.Watches.size();
  Poll.Listed = Poll.Fds.size();
}

// A ready descriptor's callback after an earlier one of the same poll changed the
// watches: looked up by its descriptor (it may be gone).
void CallWatchOf(int Fd, short Revents) {
  for (const Watch& W : Poll.Watches)
    if (W.Fd == Fd) {
      const Watch Ready = W;
      Ready.Callback(Fd, Revents, Ready.Ctx);
      return;
    }
}

// The system call itself where the kernel's timeout is the library's timespec (64-bit
// machines): the library's ppoll copies the timeout (which the kernel writes what is
// left of back into; this one is a copy already) and makes a cancellation point, which
// a door with no threads to cancel does not need. Elsewhere (32-bit machines, with
// their two kinds of timespec) the library's, which picks the right call. Out of line:
// the timeout's address goes to the kernel, and the wait's own frame, without it, can
// end in the ready descriptor's callback.
[[gnu::noinline]] int KernelPoll(pollfd* Fds, std::size_t Count, timespec Timeout) {
#if defined(__LP64__)
  return static_cast<int>(syscall(SYS_ppoll, Fds, Count, &Timeout, nullptr, 0));
#else
  return ppoll(Fds, Count, &Timeout, nullptr);
#endif
}

// The callbacks of the N ready descriptors among the first Count of the list. Until a
// callback changes the watches (the list follows at the next poll), a ready
// descriptor's watch is the one at its own place. The N ready ones found, the rest
// (the signal pipe, after the caller's line) is not looked through.
[[gnu::noinline]] void CallReady(int N, std::size_t Count) {
  const std::size_t Watched = Poll.Watched;
  for (std::size_t I = 0; N > 0 && I < Count; ++I) {
    const pollfd P = Poll.Fds[I];
    if (P.revents == 0) continue;
    --N;
    if (I == Watched) {
      DrainWake();
    } else if (!Poll.FdsStale) {
      const Watch& W = Poll.Watches[I];
      W.Callback(P.fd, P.revents, W.Ctx);
    } else {
      CallWatchOf(P.fd, P.revents);
    }
  }
}

// One poll of the watched descriptors, then the callbacks of those that are ready.
// Inline in the wait, which the door makes at every key. A wait woken by the caller's
// line alone, the first watch, ends in its callback: the loop would find nothing else.
[[gnu::always_inline]] inline void PollOnce(timespec Timeout, bool Waiting) {
  if (Poll.FdsStale) MakePollList();
  const std::size_t Count = Waiting ? Poll.Listed : Poll.Watched;
  const int N = KernelPoll(Poll.Fds.data(), Count, Timeout);
  if (N <= 0) return;
  const pollfd First = Poll.Fds[0];
  if (N == 1 && First.revents != 0 && Poll.Watched != 0) {
    const Watch& W = Poll.Watches[0];
    W.Callback(First.fd, First.revents, W.Ctx);
    return;
  }
  CallReady(N, Count);
}
}  // namespace

void PollWaitUntilNs(int64_t DeadlineNs, int64_t NowNs) {
  const int64_t Left = DeadlineNs - NowNs;
  ++PollWaits;
  // The door's waits end within the second (the key wait's is the next whole one), and
  // such a timeout needs no division.
  timespec Timeout{0, 0};
  if (Left >= NsPerSecond)
    Timeout = timespec{static_cast<time_t>(Left / NsPerSecond), static_cast<long>(Left % NsPerSecond)};
  else if (Left > 0)
    Timeout.tv_nsec = static_cast<long>(Left);
  PollOnce(Timeout, true);
}

void PollLook() {
  PollOnce(timespec{0, 0}, false);
}


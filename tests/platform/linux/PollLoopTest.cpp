// SPDX-License-Identifier: MIT
// The kernel wait on the real clock: a watched descriptor, deadlines within the second
// and beyond it, and the wake-up a signal leaves for the next wait.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/PollLoop.h"

namespace {
struct Pipe {
  int Read = -1;
  int Write = -1;
  Pipe() {
    int Fds[2];
    if (pipe2(Fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    Read = Fds[0];
    Write = Fds[1];
  }
  ~Pipe() {
    PollUnwatch(Read);
    close(Read);
    close(Write);
  }
};

struct Readiness {
  int Fd = -1;
  short Revents = 0;
  int Calls = 0;
};

void TakeAll(int Fd, short Revents, void* Ctx) {
  Readiness& R = *static_cast<Readiness*>(Ctx);
  R.Fd = Fd;
  R.Revents = Revents;
  ++R.Calls;
  char Bytes[16];
  while (read(Fd, Bytes, sizeof Bytes) > 0) {
  }
}

// A callback that takes the bytes and stops watching another descriptor.
struct Unwatching {
  Readiness Seen;
  int Other = -1;
};
void TakeAllAndUnwatch(int Fd, short Revents, void* Ctx) {
  Unwatching& U = *static_cast<Unwatching*>(Ctx);
  TakeAll(Fd, Revents, &U.Seen);
  PollUnwatch(U.Other);
}

// A wait that ends at once, taking a wake-up some earlier signal may have left.
void TakeWakeUp() {
  const int64_t Now = RealClockNowNs();
  PollWaitUntilNs(Now, Now);
}
}  // namespace

// Whatever its deadline (passed already, within the second, whole seconds, far off), a
// wait with a descriptor ready runs its callback and returns.
TEST(PollLoop, AReadyDescriptorEndsTheWaitWithItsCallback) {
  const int64_t Lengths[] = {-NsPerSecond, 0, 1, NsPerSecond / 2, NsPerSecond - 1, NsPerSecond, NsPerSecond + 1,
                             90 * NsPerSecond};
  Pipe P;
  ASSERT_GE(P.Read, 0);
  Readiness R;
  PollWatch(P.Read, POLLIN, TakeAll, &R);
  for (const int64_t Length : Lengths) {
    R = {};
    ASSERT_EQ(write(P.Write, "k", 1), 1);
    const uint64_t Waits = PollWaitCount();
    const int64_t Now = RealClockNowNs();
    PollWaitUntilNs(Now + Length, Now);
    EXPECT_EQ(R.Calls, 1) << Length;
    EXPECT_EQ(R.Fd, P.Read) << Length;
    EXPECT_NE(R.Revents & POLLIN, 0) << Length;
    EXPECT_EQ(PollWaitCount(), Waits + 1) << Length;
  }
}

// With nothing ready a wait lasts until its deadline, also one more than a second away.
TEST(PollLoop, WithNothingReadyTheWaitLastsUntilItsDeadline) {
  TakeWakeUp();
  for (const int64_t Length : {NsPerSecond / 50, NsPerSecond + NsPerSecond / 50}) {
    const int64_t Start = RealMonotonicNs();
    const int64_t Now = RealClockNowNs();
    PollWaitUntilNs(Now + Length, Now);
    EXPECT_GE(RealMonotonicNs() - Start, Length);
  }
}

// A signal just before the door sleeps: a look without waiting leaves its wake-up, the
// next wait takes it and ends at once, and the one after sleeps again.
TEST(PollLoop, AWakeUpLeftBeforeTheWaitEndsItOnce) {
  TakeWakeUp();
  constexpr int64_t Far = 30 * NsPerSecond;
  PollWakeFromSignal();
  PollLook();
  int64_t Start = RealMonotonicNs();
  int64_t Now = RealClockNowNs();
  PollWaitUntilNs(Now + Far, Now);
  EXPECT_LT(RealMonotonicNs() - Start, Far);

  constexpr int64_t Short = NsPerSecond / 50;
  Start = RealMonotonicNs();
  Now = RealClockNowNs();
  PollWaitUntilNs(Now + Short, Now);
  EXPECT_GE(RealMonotonicNs() - Start, Short);
}

// Whichever of two watched descriptors and the signal pipe are ready, one wait runs the
// callback of each ready descriptor once and of no other, and takes the wake-up: the
// next wait sleeps until its deadline.
TEST(PollLoop, AWaitCallsEveryReadyDescriptorOnce) {
  struct Case {
    bool First, Second, Wake;
  };
  const Case Cases[] = {{true, false, false}, {false, true, false}, {true, true, false},
                        {true, false, true},  {false, true, true},  {false, false, true}};
  TakeWakeUp();
  Pipe A, B;
  ASSERT_GE(A.Read, 0);
  ASSERT_GE(B.Read, 0);
  Readiness RA, RB;
  PollWatch(A.Read, POLLIN, TakeAll, &RA);
  PollWatch(B.Read, POLLIN, TakeAll, &RB);
  for (const Case& C : Cases) {
    const std::string Name = std::to_string(C.First) + std::to_string(C.Second) + std::to_string(C.Wake);
    RA = {};
    RB = {};
    if (C.First) {
      ASSERT_EQ(write(A.Write, "a", 1), 1);
    }
    if (C.Second) {
      ASSERT_EQ(write(B.Write, "b", 1), 1);
    }
    if (C.Wake) PollWakeFromSignal();
    int64_t Now = RealClockNowNs();
    PollWaitUntilNs(Now + 30 * NsPerSecond, Now);
    EXPECT_EQ(RA.Calls, C.First ? 1 : 0) << Name;
    EXPECT_EQ(RB.Calls, C.Second ? 1 : 0) << Name;
    EXPECT_EQ(RA.Fd, C.First ? A.Read : -1) << Name;
    EXPECT_EQ(RB.Fd, C.Second ? B.Read : -1) << Name;
    constexpr int64_t Short = NsPerSecond / 50;
    const int64_t Start = RealMonotonicNs();
    Now = RealClockNowNs();
    PollWaitUntilNs(Now + Short, Now);
    EXPECT_GE(RealMonotonicNs() - Start, Short) << Name;
    EXPECT_EQ(RA.Calls + RB.Calls, (C.First ? 1 : 0) + (C.Second ? 1 : 0)) << Name;
  }
}

// With nothing watched the signal pipe alone ends a wait; a callback that stops
// watching a descriptor ready in the same poll leaves that one's callback out.
TEST(PollLoop, TheSignalPipeAloneAndWatchesChangedByACallback) {
  TakeWakeUp();
  static Readiness Gone;  // watched once, so the list has held a watch before
  Gone = {};
  {
    Pipe Was;
    ASSERT_GE(Was.Read, 0);
    PollWatch(Was.Read, POLLIN, TakeAll, &Gone);
    PollLook();
  }
  PollWakeFromSignal();
  int64_t Now = RealClockNowNs();
  int64_t Start = RealMonotonicNs();
  PollWaitUntilNs(Now + 30 * NsPerSecond, Now);
  EXPECT_LT(RealMonotonicNs() - Start, 30 * NsPerSecond);
  EXPECT_EQ(Gone.Calls, 0);
  constexpr int64_t Short = NsPerSecond / 50;
  Start = RealMonotonicNs();
  Now = RealClockNowNs();
  PollWaitUntilNs(Now + Short, Now);
  EXPECT_GE(RealMonotonicNs() - Start, Short);

  Pipe A, B;
  ASSERT_GE(A.Read, 0);
  ASSERT_GE(B.Read, 0);
  Unwatching UA;
  Readiness RB;
  UA.Other = B.Read;
  PollWatch(A.Read, POLLIN, TakeAllAndUnwatch, &UA);
  PollWatch(B.Read, POLLIN, TakeAll, &RB);
  ASSERT_EQ(write(A.Write, "a", 1), 1);
  ASSERT_EQ(write(B.Write, "b", 1), 1);
  Now = RealClockNowNs();
  PollWaitUntilNs(Now + 30 * NsPerSecond, Now);
  EXPECT_EQ(UA.Seen.Calls, 1);
  EXPECT_EQ(RB.Calls, 0);
}

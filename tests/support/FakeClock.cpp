/*
 * Replaces the platform clock with a simulated one, kept in a single shared record with a queue of
 * timed callbacks. A static object installs it during static initialization. Waits and explicit
 * advances move time through MoveTo; setting the time of day writes the reading directly.
 */
#include "support/FakeClock.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/pc/Clock.h"

namespace {
constexpr int64_t StartNs = 12 * 3600 * NsPerSecond;

struct {
  int64_t Now = StartNs;
  int64_t Monotonic = 0;  // moves with Now, but not when a test sets the time of day
  int64_t Waits = 0;
  int64_t RealUpToNs = 0;
  std::multimap<int64_t, std::function<void()>> Events;
} Fake = {};

int64_t FakeNow() { return Fake.Now; }
int64_t FakeMonotonic() { return Fake.Monotonic; }

void MoveTo(int64_t Ns) {
  if (Ns <= Fake.Now) return;
  Fake.Monotonic += Ns - Fake.Now;
  Fake.Now = Ns;
}

void FakeWait(int64_t Deadline, int64_t) {
  ++Fake.Waits;
  if (Fake.RealUpToNs > 0 && Deadline > Fake.Now) {
    // With a limit of 5 ms, a wait of 20 ms sleeps 5 ms for real and one of 2 ms sleeps 2.
    const int64_t Ns = std::min(Deadline - Fake.Now, Fake.RealUpToNs);
    const timespec Sleep{static_cast<time_t>(Ns / NsPerSecond), static_cast<long>(Ns % NsPerSecond)};
    nanosleep(&Sleep, nullptr);
  }
  // One event runs per wait, which then ends at the event's time even if Deadline is later. An
  // overdue event runs without turning time back.
  if (!Fake.Events.empty() && Fake.Events.begin()->first <= Deadline) {
    auto It = Fake.Events.begin();
    MoveTo(It->first);
    auto Event = std::move(It->second);
    // Taken out before it runs, because the event may itself schedule others or reset the clock.
    Fake.Events.erase(It);
    Event();
    return;
  }
  MoveTo(Deadline);
  // A door waiting for input that never comes would otherwise spin through fake days.
  if (Fake.Now > StartNs + 30 * NsPerDay) throw std::runtime_error("fake clock ran away: nothing ends the wait");
}

struct Installer {
  Installer() { SetClockBackend(ClockBackend{FakeNow, FakeWait, FakeMonotonic}); }
} InstallFakeClock;
}  // namespace

void FakeClockSetTime(int Hour, int Minute, int Second, int Hundredths) {
  // 1:02:03.50 gives 3723.5 seconds, in nanoseconds. Scheduled events keep their absolute times.
  Fake.Now = (static_cast<int64_t>(Hour) * 3600 + Minute * 60 + Second) * NsPerSecond +
             static_cast<int64_t>(Hundredths) * (NsPerSecond / 100);
}
int64_t FakeClockNow() { return Fake.Now; }
void FakeClockAdvanceMs(int64_t Ms) { MoveTo(Fake.Now + Ms * 1'000'000); }
void FakeClockAt(int64_t AtNs, std::function<void()> Event) { Fake.Events.emplace(AtNs, std::move(Event)); }
void FakeClockAfterMs(int64_t Ms, std::function<void()> Event) { FakeClockAt(Fake.Now + Ms * 1'000'000, std::move(Event)); }
int64_t FakeClockWaits() { return Fake.Waits; }
void FakeClockReset() {
  Fake.Now = StartNs;
  Fake.Monotonic = 0;
  Fake.Waits = 0;
  Fake.RealUpToNs = 0;
  Fake.Events.clear();
}
void FakeClockRealTimeUpTo(int64_t UpToMs) { Fake.RealUpToNs = UpToMs * 1'000'000; }
void FakeClockInstall() { SetClockBackend(ClockBackend{FakeNow, FakeWait, FakeMonotonic}); }

// SPDX-License-Identifier: MIT
// A clock for tests: time stands still until the door waits, and every wait
// advances it at once to its deadline, or to the first scheduled event before it.
// Installed for the whole test binary; each test starts at 12:00:00.00 of day 0.
#pragma once

#include <cstdint>
#include <functional>

void FakeClockSetTime(int Hour, int Minute, int Second, int Hundredths = 0);
int64_t FakeClockNow();
void FakeClockAdvanceMs(int64_t Ms);
// Runs Event when a wait reaches the time AtNs (clock reading).
void FakeClockAt(int64_t AtNs, std::function<void()> Event);
void FakeClockAfterMs(int64_t Ms, std::function<void()> Event);
// Lets every later wait also take real time, as long as it moves the clock but at most
// UpToMs, so that a process waiting for another (the wall's lock) gives it real time to
// act; 0 turns it off.
void FakeClockRealTimeUpTo(int64_t UpToMs);
// Number of waits that reached the backend.
int64_t FakeClockWaits();
// Back to 12:00:00.00 of day 0, nothing scheduled, waits not counted, no real time.
void FakeClockReset();
// Makes the fake clock the clock again after a test that ran on the real one.
void FakeClockInstall();

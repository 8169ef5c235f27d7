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
// Number of waits that reached the backend.
int64_t FakeClockWaits();
// Makes the fake clock the clock again after a test that ran on the real one.
void FakeClockInstall();

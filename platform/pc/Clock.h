// SPDX-License-Identifier: MIT
// The PC's clocks as the door sees them: the DOS time of day and the BIOS tick
// counter, both derived from one clock source.
#pragma once

#include <cstdint>

struct DosTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint8_t Hundredths = 0;
};

// The clock seam. NowNs is local time in nanoseconds since an epoch that began at a
// local midnight, so NowNs mod one day is the time of day. WaitUntilNs blocks until
// the clock reaches DeadlineNs or input arrives on a watched line, whichever is first
// (a fake clock simply moves to the deadline, stopping at scheduled events); NowNs is
// the reading the caller has just taken, before the deadline.
// MonotonicNs only moves forward, whatever the time of day does (summer time, the
// sysop setting the clock): intervals are measured on it.
struct ClockBackend {
  int64_t (*NowNs)() = nullptr;
  void (*WaitUntilNs)(int64_t DeadlineNs, int64_t NowNs) = nullptr;
  int64_t (*MonotonicNs)() = nullptr;
};

inline constexpr int64_t NsPerSecond = 1'000'000'000;
inline constexpr int64_t NsPerDay = 86400 * NsPerSecond;

// The 8253 runs at 1193182 Hz and the BIOS counts every 65536th pulse (about 18.2 Hz).
inline constexpr int64_t PitHz = 1193182;
inline constexpr int64_t PitPulsesPerTick = 65536;

void SetClockBackend(const ClockBackend& Backend);
// The backend in use, read inline: the door reads the clock and waits at every key, and
// a call in between would cost about as much as the choice it makes.
extern ClockBackend ActiveClockBackend;
inline int64_t ClockNowNs() { return ActiveClockBackend.NowNs != nullptr ? ActiveClockBackend.NowNs() : 0; }
// The backend's monotonic reading (its time of day where it has none).
int64_t ClockMonotonicNs();
// The bare wait of the backend; the door waits through PlatformWaitUntil instead.
// NowNs is a reading just taken (the caller's, so that a wait at every key costs no
// second one).
inline void ClockWaitUntilNs(int64_t DeadlineNs, int64_t NowNs) {
  if (ActiveClockBackend.WaitUntilNs != nullptr && NowNs < DeadlineNs)
    ActiveClockBackend.WaitUntilNs(DeadlineNs, NowNs);
}
// Whether the backend can wait at all (a program without one only reads the clock).
bool ClockCanWait();
// The tick last read through the BIOS word, forgotten when the backend changes.
bool ClockTickReadBefore(int64_t& Tick);
void ClockNoteTickRead(int64_t Tick);

// DOS get-time: hour, minute, second and hundredths of the time of day.
DosTime GetTime();

// Seconds since midnight, hundredths dropped.
int32_t SecondsSinceMidnight();
// The same at a given clock reading (read at every key: inline, and unsigned arithmetic
// for the readings after the epoch's first midnight, which are all there are in use).
int32_t SecondsSinceMidnightBeforeEpoch(int64_t NowNs);
inline int32_t SecondsSinceMidnightAt(int64_t NowNs) {
  if (NowNs < 0) return SecondsSinceMidnightBeforeEpoch(NowNs);
  return static_cast<int32_t>(static_cast<uint64_t>(NowNs) / NsPerSecond % (NsPerDay / NsPerSecond));
}

// Whole seconds since the epoch at a given clock reading, rounded down (the same
// unsigned arithmetic as above after the epoch).
inline int64_t WholeSecondsAt(int64_t NowNs) {
  if (NowNs < 0) return (NowNs - NsPerSecond + 1) / NsPerSecond;
  return static_cast<int64_t>(static_cast<uint64_t>(NowNs) / NsPerSecond);
}

// Ticks since midnight at a given clock reading (no waiting).
int64_t TicksAt(int64_t NowNs);
// Clock reading at which tick number Tick (since the epoch) begins.
int64_t TickStartNs(int64_t Tick);

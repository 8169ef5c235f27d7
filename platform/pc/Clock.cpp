#include "platform/pc/Clock.h"

constinit ClockBackend ActiveClockBackend = {};

namespace {
struct {
  bool TickReadBefore = false;
  int64_t LastTick = 0;
} Clock = {};
}  // namespace

void SetClockBackend(const ClockBackend& Backend) {
  ActiveClockBackend = Backend;
  Clock.TickReadBefore = false;
}

int64_t ClockMonotonicNs() {
  return ActiveClockBackend.MonotonicNs != nullptr ? ActiveClockBackend.MonotonicNs() : ClockNowNs();
}

bool ClockCanWait() { return ActiveClockBackend.WaitUntilNs != nullptr; }

bool ClockTickReadBefore(int64_t& Tick) {
  Tick = Clock.LastTick;
  return Clock.TickReadBefore;
}

void ClockNoteTickRead(int64_t Tick) {
  Clock.TickReadBefore = true;
  Clock.LastTick = Tick;
}

static int64_t TimeOfDayNs(int64_t Now) {
  int64_t T = Now % NsPerDay;
  return T < 0 ? T + NsPerDay : T;
}

DosTime GetTime() {
  int64_t T = TimeOfDayNs(ClockNowNs());
  int64_t Hundredths = T / (NsPerSecond / 100);
  DosTime R;
  R.Hundredths = static_cast<uint8_t>(Hundredths % 100);
  int64_t Seconds = Hundredths / 100;
  R.Second = static_cast<uint8_t>(Seconds % 60);
  R.Minute = static_cast<uint8_t>(Seconds / 60 % 60);
  R.Hour = static_cast<uint8_t>(Seconds / 3600);
  return R;
}

int32_t SecondsSinceMidnight() { return SecondsSinceMidnightAt(ClockNowNs()); }
int32_t SecondsSinceMidnightBeforeEpoch(int64_t NowNs) {
  return static_cast<int32_t>(TimeOfDayNs(NowNs) / NsPerSecond);
}

// The BIOS counter restarts at midnight; ticks are counted from the epoch here and
// reduced to the day only when the word is read.
int64_t TicksAt(int64_t NowNs) {
  int64_t Day = NowNs >= 0 ? NowNs / NsPerDay : (NowNs - NsPerDay + 1) / NsPerDay;
  int64_t T = TimeOfDayNs(NowNs);
  // T * PitHz overflows 64 bits near the end of the day; split it.
  int64_t Pulses = (T / NsPerSecond) * PitHz + (T % NsPerSecond) * PitHz / NsPerSecond;
  return Day * 0x1800B0 + Pulses / PitPulsesPerTick;  // 0x1800B0 ticks make a BIOS day
}

int64_t TickStartNs(int64_t Tick) {
  int64_t Day = Tick / 0x1800B0;
  int64_t InDay = Tick % 0x1800B0;
  // Smallest T with T * PitHz / NsPerSecond >= InDay * PitPulsesPerTick.
  int64_t Pulses = InDay * PitPulsesPerTick;
  int64_t Whole = Pulses / PitHz, Rest = Pulses % PitHz;
  return Day * NsPerDay + Whole * NsPerSecond + (Rest * NsPerSecond + PitHz - 1) / PitHz;
}

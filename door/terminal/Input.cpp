#include "door/terminal/Input.h"

#include "door/machine/Multitasker.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/sysop/SysopKeys.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"

namespace {
constexpr int32_t PeriodSeconds = 60;  // a period ends when more than this has passed
constexpr int16_t PeriodsAllowed = 3;
constexpr uint32_t FarewellMs = 1000;

constexpr uint8_t Bs = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Blank = 0x20;
constexpr uint8_t Del = 0x7F;

constexpr const char* CarrierMessage = "Loss of Carrier Detected!  Returning to BBS!";
constexpr const char* InactivityMessage = "Keyboard input time has expired!";
constexpr const char* StalledDetail = "the caller took no output for the inactivity limit";

struct Wait {
  int32_t MarkSeconds = 0;
  int16_t Periods = 0;
  // The minutes left at LeftSeconds, as the status line's drawing worked them out when
  // the wait started: only a sysop key changes the minutes allowed, and it ends the wait.
  int32_t LeftSeconds = 0;
  int16_t Left = 0;
};

// Out of line and without a text of its own at the call, so that the guards' checks
// need no stack frame.
[[noreturn, gnu::cold, gnu::noinline]] void EndDoor(const char* Message, bool Linger, EndReason Reason,
                                                    const char* Detail = "") {
  DoorGotoXY(1, 23);
  DoorSetColor(14, 0);
  DoorPrintLn("");
  DoorPrintLn(Message);
  if (Linger) ConsoleDelay(FarewellMs);
  Halt(0, Reason, Detail);
}

bool Remote() { return DoorInfo.BaudRate != 0; }

// The caller's output has not moved for the inactivity limit: the visit ends as it
// would without keys. The message goes where the line still takes bytes.
void EndIfStalled() {
  if (Remote() && ComSendStalled()) EndDoor(InactivityMessage, true, EndReason::Inactivity, StalledDetail);
}

// The carrier is gone and nothing the caller sent is left to read. Reading the MSR may
// let the receive interrupt bring the last bytes in.
void EndIfCarrierLost() {
  if (!ComCarrier() && !ComCharReady()) EndDoor(CarrierMessage, false, EndReason::CarrierLost);
}

// The time limit and the idle guard of a pass, on the minutes left at its reading. True
// when the time slice was given back, which may have slept.
bool TimeAndIdleGuards(int16_t Left) {
  if (Left < 1) EndDoor("Sorry, your time has expired!", true, EndReason::TimeUsedUp);
  if (MultitaskerKind == 0) return false;
  ReleaseTimeSlice();
  return true;
}

// Now: the seconds since midnight, just read.
bool GuardPass(Wait& W, int32_t Now) {
  if (ElapsedSeconds(Now, W.MarkSeconds) > PeriodSeconds) {
    DrawStatusLine(false);
    W.MarkSeconds = Now = SecondsSinceMidnight();
    if (++W.Periods == PeriodsAllowed) EndDoor(InactivityMessage, true, EndReason::Inactivity);
  }
  return TimeAndIdleGuards(Now == W.LeftSeconds ? W.Left : MinutesLeftAt(Now));
}

// A reading of the clock: its whole seconds since the epoch (rounded down) and since
// midnight.
struct Reading {
  int64_t Ns = 0;
  int64_t Second = 0;
  int32_t Seconds = 0;
};

Reading ReadClock() {
  const int64_t Ns = ClockNowNs();
  return {Ns, WholeSecondsAt(Ns), SecondsSinceMidnightAt(Ns)};
}

// Until input or the next whole second, as the console's wait, from the second the
// reading already has.
void SleepFrom(const Reading& Now) { PlatformWaitUntil((Now.Second + 1) * NsPerSecond, Now.Ns); }

// A pass of a wait that found no key, on one reading of the clock: the guards, then the
// sleep. Giving the time slice back may have slept; the sleep then reads the clock again.
[[gnu::noinline]] void GuardAndSleep(Wait& W) {
  const Reading Now = ReadClock();
  SleepFrom(GuardPass(W, Now.Seconds) ? ReadClock() : Now);
}

// The first pass has the reading the wait started with, moments old: no inactivity
// period can have ended since, and the minutes left are those the status line was drawn
// with, so only they are looked at.
void FirstGuardAndSleep(const Wait& W, const Reading& Start) {
  SleepFrom(TimeAndIdleGuards(W.Left) ? ReadClock() : Start);
}

// A pass of the wait that found no key: the first on the wait's starting reading.
void PassWithoutKey(Wait& W, const Reading& Start, bool First) {
  if (First)
    FirstGuardAndSleep(W, Start);
  else
    GuardAndSleep(W);
}
}  // namespace

void DoorInputCheck() {
  DrawStatusLine(false);
  if (Remote() && !ComCarrier()) EndDoor(CarrierMessage, false, EndReason::CarrierLost);
  EndIfStalled();
}

void DoorWatchCaller() {
  if (!Remote()) return;
  EndIfCarrierLost();
  EndIfStalled();
}

void DoorPause(uint32_t Ms) {
  if (!Remote()) {
    ConsoleDelay(Ms);
    return;
  }
  // Every wake-up of the wait (a byte, a hang-up, a signal) looks at the carrier.
  const int64_t Deadline = ClockNowNs() + static_cast<int64_t>(Ms) * 1'000'000;
  for (int64_t Now; ComCarrier() && (Now = ClockNowNs()) < Deadline;) PlatformWaitUntil(Deadline, Now);
}

uint8_t DoorGetKey() {
  for (;;) {
    Wait W;
    const Reading Start = ReadClock();
    W.MarkSeconds = W.LeftSeconds = Start.Seconds;
    W.Left = DrawStatusLineAt(false, W.MarkSeconds);
    W.Periods = 0;

    if (DoorInfo.BaudRate != 0) {
      // The carrier is tested when the wait starts and again after every wake-up, so a
      // caller who hangs up while the door waits frees the node at once. What the caller
      // sent before hanging up is still read first.
      // With a byte waiting, the keyboard buffer is looked at directly: a local key wins.
      // A pass that finds neither runs the guards, then sleeps until input or the next
      // whole second; so a key that wakes the door is taken at once, and the first pass
      // uses the reading the wait started with, moments old, for both.
      // Output stalled for the limit ends the visit also while keys keep coming. Only
      // a send moves the stall count, and nothing in the wait sends, so it is looked at
      // once, as the wait starts.
      EndIfStalled();
      bool LocalKey;
      for (bool First = true;; First = false) {
        if (ComCharReady()) {
          LocalKey = KeyboardHasKey();
          break;
        }
        EndIfCarrierLost();
        if ((LocalKey = ConsoleKeyWaiting())) break;
        PassWithoutKey(W, Start, First);
      }
      if (!LocalKey) return ComReadChar();
    } else {
      for (bool First = true; !ConsoleKeyWaiting(); First = false) PassWithoutKey(W, Start, First);
    }

    if (const uint8_t Key = HandleSysopKey(); Key != 0) return Key;
  }
}

bool IsEraseKey(uint8_t Key) { return Key == Bs || Key == Del; }

bool EscapeSequenceTakes(EscapeSequence& Seq, uint8_t Ch) {
  enum : uint8_t { None, AfterEsc, Csi, Ss3 };
  switch (Seq.State) {
    case AfterEsc:
      Seq.State = Ch == '[' ? Csi : Ch == 'O' ? Ss3 : None;
      return true;
    case Ss3:
      Seq.State = None;
      return true;
    case Csi:
      // Parameter and intermediate bytes go on; a final byte ends the sequence with it.
      // Anything else (a control byte: CR, BS) ends it unfinished and counts as itself.
      if (Ch >= 0x20 && Ch <= 0x3F) return true;
      Seq.State = None;
      return Ch >= 0x40 && Ch <= 0x7E;
    default:
      if (Ch != Esc) return false;
      Seq.State = AfterEsc;
      return true;
  }
}

Str255 DoorInputLine(int16_t MaxLen) {
  if (MaxLen <= 0) MaxLen = 80;
  Str255 Line;
  int16_t Count = 0;
  EscapeSequence Seq;
  for (;;) {
    uint8_t Ch = DoorGetKey();
    // A cursor key or any other sequence would move the caller's cursor and be stored
    // in the wall; a TAB would jump to a tab stop.
    if (EscapeSequenceTakes(Seq, Ch)) continue;
    if (Ch == Tab) Ch = Blank;
    if (IsEraseKey(Ch)) {
      if (Count == 0) continue;
      // Past the 255 bytes a line holds, typed characters are counted but not stored:
      // erasing one of them must leave the stored text alone.
      if (Count <= static_cast<int16_t>(Str255::MaxLength)) Line.DropLast();
      DoorPrint(EraseEcho);
      --Count;
    } else if (Ch == Cr) {
      DoorPrintLn("");
      return Line;
    } else if (Count != MaxLen) {
      Line += static_cast<char>(Ch);
      DoorPrintChar(Ch);
      ++Count;
    }
  }
}

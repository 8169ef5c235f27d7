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

namespace {
constexpr int32_t PeriodSeconds = 60;  // a period ends when more than this has passed
constexpr int16_t PeriodsAllowed = 3;
constexpr uint32_t FarewellMs = 1000;

constexpr uint8_t Bs = 0x08;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Del = 0x7F;

struct Wait {
  int32_t MarkSeconds = 0;
  int16_t Periods = 0;
};

[[noreturn]] void EndDoor(const char* Message, bool Linger, EndReason Reason) {
  DoorGotoXY(1, 23);
  DoorSetColor(14, 0);
  DoorPrintLn("");
  DoorPrintLn(Message);
  if (Linger) ConsoleDelay(FarewellMs);
  Halt(0, Reason);
}

void GuardPass(Wait& W) {
  if (ElapsedSeconds(SecondsSinceMidnight(), W.MarkSeconds) > PeriodSeconds) {
    DrawStatusLine(false);
    W.MarkSeconds = SecondsSinceMidnight();
    if (++W.Periods == PeriodsAllowed) EndDoor("Keyboard input time has expired!", true, EndReason::Inactivity);
  }
  if (MinutesLeft() < 1) EndDoor("Sorry, your time has expired!", true, EndReason::TimeUsedUp);
  if (MultitaskerKind != 0) ReleaseTimeSlice();
}
}  // namespace

void DoorInputCheck() {
  DrawStatusLine(false);
  if (DoorInfo.BaudRate != 0 && !ComCarrier())
    EndDoor("Loss of Carrier Detected!  Returning to BBS!", false, EndReason::CarrierLost);
}

uint8_t DoorGetKey() {
  for (;;) {
    Wait W;
    W.MarkSeconds = SecondsSinceMidnight();
    DrawStatusLine(false);
    W.Periods = 0;

    if (DoorInfo.BaudRate != 0) {
      // The carrier is tested when the wait starts and again after every wake-up, so a
      // caller who hangs up while the door waits frees the node at once. What the caller
      // sent before hanging up is still read first.
      // The console's key test sleeps until input or the next second when no key is
      // there, so it is asked only while the ring is empty; with a byte waiting, the
      // keyboard buffer is looked at directly. Either way a local key wins.
      bool LocalKey;
      for (;;) {
        if (ComCharReady()) {
          LocalKey = KeyboardHasKey();
          break;
        }
        // Reading the MSR may let the receive interrupt bring the last bytes in.
        if (!ComCarrier() && !ComCharReady())
          EndDoor("Loss of Carrier Detected!  Returning to BBS!", false, EndReason::CarrierLost);
        if ((LocalKey = ConsoleKeyPressed())) break;
        GuardPass(W);
      }
      if (!LocalKey) return ComReadChar();
    } else {
      while (!ConsoleKeyPressed()) GuardPass(W);
    }

    if (const uint8_t Key = HandleSysopKey(); Key != 0) return Key;
  }
}

bool IsEraseKey(uint8_t Key) { return Key == Bs || Key == Del; }

Str255 DoorInputLine(int16_t MaxLen) {
  if (MaxLen <= 0) MaxLen = 80;
  Str255 Line;
  int16_t Count = 0;
  for (;;) {
    const uint8_t Ch = DoorGetKey();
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
      const char Byte[1] = {static_cast<char>(Ch)};
      Line += std::string_view(Byte, 1);
      DoorPrint(std::string_view(Byte, 1));
      ++Count;
    }
  }
}

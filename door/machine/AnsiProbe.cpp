#include "door/machine/AnsiProbe.h"

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/terminal/Output.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"

namespace {
constexpr int16_t TicksPerSecond = 18;
constexpr int16_t Esc = 27;

// The cursor-position request, then BS blank BS over each of its four bytes so that a
// terminal without ANSI shows nothing of it.
const Str255 AnsiProbe("\x1B[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08");
}  // namespace

int16_t WaitForByte(int16_t Seconds) {
  uint16_t LastTick = BiosTickPeek();
  int16_t BudgetTicks = static_cast<int16_t>(TicksPerSecond * Seconds);
  for (;;) {
    if (!ComCarrier()) Halt(0, EndReason::CarrierLost);
    if (ComCharReady()) return ComReadChar();
    const uint16_t Now = BiosTickCount();
    if (Now != LastTick) {
      LastTick = Now;
      if (--BudgetTicks <= 0) return -1;
    }
  }
}

bool DoorDetectAnsi() {
  if (DoorInfo.BaudRate == 0) return true;
  while (ComCarrier() && ComCharReady()) (void)ComReadChar();
  DoorPrint(AnsiProbe);
  const int16_t Seconds = DoorInfo.BaudRate < 2400 ? 6 : 3;
  if (WaitForByte(Seconds) != Esc) return false;
  // The rest of the report (row, column, R) and whatever comes before a second of
  // silence is thrown away.
  while (ComCarrier() && WaitForByte(1) != -1) {
  }
  return true;
}

// SPDX-License-Identifier: MIT
#include "platform/linux/console/DoorTerminal.h"

#include <poll.h>
#include <unistd.h>

#include "platform/dos/Console.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/console/CursesScreen.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"
#include "platform/pc/Video.h"

namespace {
// Long output redraws at most this often; a wait for input draws at once.
constexpr int64_t DrawIntervalNs = 40'000'000;
// Keys typed while the door is busy are looked for this often even without a wake-up.
constexpr int64_t KeyCheckIntervalNs = 50'000'000;
// The service hook runs at entry points with work (as often as every port access of
// long output); it looks at the clock only on every this many calls, or at once when
// input or a resize is waiting. A wait draws through the idle hook regardless.
constexpr int ClockLookCalls = 8;

struct {
  bool Open = false;
  bool InputReady = false;  // the terminal has input waiting
  bool Suspended = false;   // lent to a child program
  bool Gone = false;        // the terminal hung up
  void (*OnHangUp)() = nullptr;
  int64_t LastDrawNs = 0;
  int64_t LastKeyCheckNs = 0;
  int CallsToClockLook = 0;
} Term = {};

void Draw() {
  Term.LastDrawNs = ClockMonotonicNs();
  CursesScreenDraw(DoorScreenPicture());
}

void OnTerminalInput(int Fd, short Revents, void*) {
  // A hung-up terminal reads as ready with nothing to read (POLLIN with POLLHUP), so a
  // hang-up counts whatever else is reported: the console goes headless, and a
  // descriptor that stays ready no longer wakes the door.
  if ((Revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    PollUnwatch(Fd);
    Term.Gone = true;
    CursesScreenHungUp();
    SetKeyboardAttached(false);
    if (Term.OnHangUp != nullptr) Term.OnHangUp();
    return;
  }
  Term.InputReady = true;
}

bool ServiceTerminal() {
  if (!CursesScreenActive()) return false;
  if (!Term.InputReady && !CursesScreenResizeWaiting() && --Term.CallsToClockLook > 0) return false;
  Term.CallsToClockLook = ClockLookCalls;
  const int64_t Now = ClockMonotonicNs();
  bool Input = false;
  if (Term.InputReady || Now - Term.LastKeyCheckNs >= KeyCheckIntervalNs) {
    Term.InputReady = false;
    Term.LastKeyCheckNs = Now;
    Input = CursesScreenReadKeys();
  }
  if (CursesScreenResizeWaiting() || Now - Term.LastDrawNs >= DrawIntervalNs) Draw();
  return Input;
}

void IdleTerminal() { Draw(); }

void PushToKeyboard(uint8_t Ch) { KeyboardPushKey(Ch); }
void PushExtendedToKeyboard(uint8_t Scan) { KeyboardPushExtended(Scan); }
}  // namespace

bool DoorTerminalOpen(void (*OnHangUp)(), std::string& Why) {
  if (Term.Open) return true;
  if (!CursesScreenOpen(KeySink{PushToKeyboard, PushExtendedToKeyboard}, false, Why)) return false;
  Term = {};
  Term.Open = true;
  Term.OnHangUp = OnHangUp;
  CursesScreenBellsRung(ConsoleBellCount());
  SetKeyboardAttached(true);
  PollWatch(STDIN_FILENO, POLLIN, OnTerminalInput, nullptr);
  AddServiceHook(ServiceTerminal);
  AddIdleHook(IdleTerminal);
  Draw();
  return true;
}

void DoorTerminalClose() {
  if (!Term.Open) return;
  RemoveServiceHook(ServiceTerminal);
  RemoveIdleHook(IdleTerminal);
  PollUnwatch(STDIN_FILENO);
  // As a DOS console leaves it: the door's last screen above, the prompt on row 24.
  CursesScreenClose(DoorScreenPicture(), ScreenRows - 2, 1, ScreenRows - 1);
  Term.Open = false;
  Term.Suspended = false;
}

bool DoorTerminalShown() { return Term.Open && CursesScreenActive(); }

bool DoorTerminalGone() { return Term.Open && Term.Gone; }

void DoorTerminalSuspend() {
  if (!DoorTerminalShown()) return;
  PollUnwatch(STDIN_FILENO);
  CursesScreenSuspend(DoorScreenPicture());
  Term.Suspended = true;
}

void DoorTerminalResume() {
  if (!Term.Open || !Term.Suspended) return;
  Term.Suspended = false;
  CursesScreenResume();
  PollWatch(STDIN_FILENO, POLLIN, OnTerminalInput, nullptr);
  Draw();
}

// SPDX-License-Identifier: MIT
// The sysop's terminal: the door's screen on the curses screen of the controlling
// terminal and its keys into the PC keyboard, or no terminal at all (headless), and a
// headless console served to the sysop's monitors.
#include "platform/pc/SysopTerminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/linux/EndCleanup.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/console/CursesScreen.h"
#include "platform/linux/console/MonitorServer.h"
#include "platform/linux/lines/Lines.h"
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
  bool InputReady = false;    // the door's terminal has input waiting
  bool DoorTerminal = false;  // the door's own terminal is open (not a monitor's)
  bool Suspended = false;     // lent to the sysop's shell
  bool Gone = false;          // the terminal hung up
  bool Headless = false;      // the door runs without a terminal
  bool Undecided = false;     // the terminal is the sysop's or not: the visit will tell
  bool Identified = false;    // the node and caller are known
  int Node = 0;
  std::string CallerName;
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
    // The sysop closed the window, but may still watch and help from another.
    if (Term.Identified) MonitorServerStart(Term.Node, Term.CallerName);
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

ConsoleMode ChooseConsoleMode(bool CallerOnStdio) {
  const char* Setting = std::getenv("QUORVANE_CONSOLE");
  const std::string Asked = Setting != nullptr ? Setting : "";
  if (Asked == "none") return ConsoleMode::Headless;
  if (CallerOnStdio) return ConsoleMode::Headless;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return ConsoleMode::Headless;
  if (Asked == "tty") return ConsoleMode::Terminal;
  // The local logon is typed at the terminal.
  if (std::string Param = ParamStr(2); Param == "/L" || Param == "/l") return ConsoleMode::Terminal;
  if (CallerLineGiven()) return CallerLineListens(1) ? ConsoleMode::Terminal : ConsoleMode::Headless;
  return ConsoleMode::ByVisit;
}

namespace {
void StartHeadless() {
  SetKeyboardAttached(false);
  Term.Headless = true;
  // No terminal to give back, but a monitor socket to remove at such an end.
  CatchEndingSignals();
}

void StartOnTerminal() {
  std::string Why;
  if (!CursesScreenOpen(KeySink{PushToKeyboard, PushExtendedToKeyboard}, false, Why)) {
    // A terminal that cannot place the cursor cannot show the screen: run as if there
    // were no terminal at all, and say why once the program has ended.
    DeferStandardError(Why + "; the door ran without it");
    StartHeadless();
    return;
  }
  Term.DoorTerminal = true;
  Term.Suspended = false;
  Term.Gone = false;
  CursesScreenBellsRung(ConsoleBellCount());
  SetKeyboardAttached(true);
  PollWatch(STDIN_FILENO, POLLIN, OnTerminalInput, nullptr);
  AddServiceHook(ServiceTerminal);
  AddIdleHook(IdleTerminal);
  Draw();
}
}  // namespace

void SysopTerminalStart(ConsoleMode Mode) {
  if (Term.DoorTerminal || Term.Headless || Term.Undecided) return;
  switch (Mode) {
    case ConsoleMode::Headless: StartHeadless(); break;
    case ConsoleMode::Terminal: StartOnTerminal(); break;
    case ConsoleMode::ByVisit:
      // Nothing is drawn, and no key read, until the visit shows whose terminal this is.
      SetKeyboardAttached(false);
      Term.Undecided = true;
      break;
  }
}

void SysopTerminalIdentify(int Node, const std::string& CallerName, int Port) {
  Term.Identified = true;
  Term.Node = Node;
  Term.CallerName = CallerName;
  if (Term.Undecided) {
    Term.Undecided = false;
    // The terminal is the sysop's when the visit is local, or when the door waits for
    // its caller itself, as a sysop trying it out has it. A caller the BBS handed over
    // on a line of its own is watched as a monitor: the terminal is the BBS's.
    if (Port == 0 || CallerLineListens(Port))
      StartOnTerminal();
    else
      StartHeadless();
  }
  // Only a door without a terminal of its own offers its console to monitors.
  if (Term.Headless || Term.Gone) MonitorServerStart(Node, CallerName);
}

void SysopTerminalStop() {
  if (Term.Undecided) {
    // Ended before the visit was known (a start-up error): the screen is left on the
    // terminal as text, as the terminal would have shown it.
    Term.Undecided = false;
    const ScreenPicture Picture = DoorScreenPicture();
    for (uint32_t Bells = std::min<uint32_t>(Picture.Bells, 2); Bells > 0; --Bells) std::fputc('\a', stdout);
    PrintScreenAsText(Picture.Cells, ScreenRows - 2, 1, ScreenRows - 1);
    return;
  }
  if (!Term.DoorTerminal) return;
  RemoveServiceHook(ServiceTerminal);
  RemoveIdleHook(IdleTerminal);
  if (!Term.Suspended) PollUnwatch(STDIN_FILENO);
  // As a DOS console leaves it: the door's last screen above, the prompt on row 24.
  CursesScreenClose(DoorScreenPicture(), ScreenRows - 2, 1, ScreenRows - 1);
  Term.DoorTerminal = false;
  Term.Suspended = false;
}


void SysopTerminalSuspend() {
  if (!SysopTerminalShown()) return;
  PollUnwatch(STDIN_FILENO);
  CursesScreenSuspend(DoorScreenPicture());
  Term.Suspended = true;
}

void SysopTerminalResume() {
  if (!Term.DoorTerminal || !Term.Suspended) return;
  Term.Suspended = false;
  CursesScreenResume();
  PollWatch(STDIN_FILENO, POLLIN, OnTerminalInput, nullptr);
  Draw();
}

bool SysopTerminalShown() { return Term.DoorTerminal && CursesScreenActive(); }

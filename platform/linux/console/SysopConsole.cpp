// SPDX-License-Identifier: MIT
#include "platform/linux/console/SysopConsole.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/linux/EndCleanup.h"
#include "platform/linux/console/CursesScreen.h"
#include "platform/linux/console/DoorTerminal.h"
#include "platform/linux/console/MonitorServer.h"
#include "platform/linux/lines/Lines.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/SysopTerminal.h"
#include "platform/pc/Video.h"

namespace {
struct {
  bool Started = false;
  bool Headless = false;    // the door runs without a terminal
  bool Undecided = false;   // the terminal is the sysop's or not: the visit will tell
  bool Identified = false;  // the visit record holds the node and caller
} Console = {};

void ServeMonitors() { MonitorServerStart(Visit.Node, Visit.Caller); }

// The sysop closed the window, but may still watch and help from another.
void OnTerminalHangUp() {
  if (Console.Identified) ServeMonitors();
}

void StartHeadless() {
  SetKeyboardAttached(false);
  Console.Headless = true;
  // No terminal to give back, but a monitor socket to remove at such an end.
  CatchEndingSignals();
}

void StartOnTerminal() {
  std::string Why;
  if (!DoorTerminalOpen(OnTerminalHangUp, Why)) {
    // A terminal that cannot place the cursor cannot show the screen: run as if there
    // were no terminal at all, and say why once the program has ended.
    DeferStandardError(Why + "; the door ran without it");
    StartHeadless();
  }
}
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

void SysopConsoleStart(ConsoleMode Mode) {
  if (Console.Started) return;
  Console.Started = true;
  switch (Mode) {
    case ConsoleMode::Headless: StartHeadless(); break;
    case ConsoleMode::Terminal: StartOnTerminal(); break;
    case ConsoleMode::ByVisit:
      // Nothing is drawn, and no key read, until the visit shows whose terminal this is.
      SetKeyboardAttached(false);
      Console.Undecided = true;
      break;
  }
}

void SysopTerminalIdentify() {
  Console.Identified = true;
  if (Console.Undecided) {
    Console.Undecided = false;
    // The terminal is the sysop's when the visit is local, or when the door waits for
    // its caller itself, as a sysop trying it out has it. A caller the BBS handed over
    // on a line of its own is watched as a monitor: the terminal is the BBS's.
    if (Visit.Port == 0 || CallerLineListens(Visit.Port))
      StartOnTerminal();
    else
      StartHeadless();
  }
  // Only a door without a terminal of its own offers its console to monitors.
  if (Console.Headless || DoorTerminalGone()) ServeMonitors();
}

void SysopConsoleEndMonitors(int ExitCode) { MonitorServerStop(ExitCode); }

void SysopConsoleStop() {
  if (Console.Undecided) {
    // Ended before the visit was known (a start-up error): the screen is left on the
    // terminal as text, as the terminal would have shown it.
    Console.Undecided = false;
    const ScreenPicture Picture = DoorScreenPicture();
    for (uint32_t Bells = std::min<uint32_t>(Picture.Bells, 2); Bells > 0; --Bells) std::fputc('\a', stdout);
    PrintScreenAsText(Picture.Cells, ScreenRows - 2, 1, ScreenRows - 1);
  }
  DoorTerminalClose();
  Console = {};
}

bool SysopConsoleOnTerminal() { return DoorTerminalShown(); }

ShellTerminal LendShellTerminal() {
  ShellTerminal Lent;
  Lent.DoorTerminal = DoorTerminalShown();
  if (Lent.DoorTerminal) {
    DoorTerminalSuspend();
  } else {
    // Without a terminal of the door's, the monitor whose ALT-D this is lends its own.
    Lent.MonitorFd = MonitorShellBegin();
  }
  return Lent;
}

void TakeBackShellTerminal(const ShellTerminal& Terminal) {
  if (Terminal.MonitorFd >= 0) MonitorShellEnd();
  DoorTerminalResume();
}

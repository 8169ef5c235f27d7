// SPDX-License-Identifier: MIT
// Who shows the door's screen to the sysop: the door's own terminal, nobody (headless),
// or the monitors of a headless door; and which terminal the sysop's shell runs on.
#pragma once

enum class ConsoleMode {
  Terminal,  // draw on the controlling terminal, read its keys
  Headless,  // same video memory, no drawing, no keys
  ByVisit,   // Terminal or Headless once SysopTerminalIdentify tells the caller's port
};

// Decides the mode from the environment and the command line: Headless when
// QUORVANE_CONSOLE=none, when CallerOnStdio is true, or when standard input or output
// is no terminal; otherwise Terminal for QUORVANE_CONSOLE=tty and the local logon;
// with the launcher's line, Terminal when the door listens for its caller itself and
// Headless for any other; ByVisit for the rest.
ConsoleMode ChooseConsoleMode(bool CallerOnStdio);

// Starts the console in the given mode.
void SysopConsoleStart(ConsoleMode Mode);
// The program has ended with ExitCode: the monitors are sent the last screen and the
// code, and the socket goes.
void SysopConsoleEndMonitors(int ExitCode);
// Gives the terminal back: the door's last screen on rows 1-23, the cursor at the start
// of row 24.
void SysopConsoleStop();

// True while the door draws on the terminal (standard input and output) and reads its
// keys: not headless, and the terminal has not hung up.
bool SysopConsoleOnTerminal();

// The terminal lent to the sysop's shell: the door's own (its screen left there as
// text), else the slave side of the pseudo-terminal of the monitor whose ALT-D it was,
// which the shell's starter closes once the shell has it (the number still tells that a
// monitor lent it); neither without a sysop.
struct ShellTerminal {
  bool DoorTerminal = false;
  int MonitorFd = -1;
};
ShellTerminal LendShellTerminal();
// The shell has ended: a monitor shows the door again, the door's terminal is drawn
// afresh.
void TakeBackShellTerminal(const ShellTerminal& Terminal);

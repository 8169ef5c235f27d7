// SPDX-License-Identifier: MIT
// The sysop's terminal: shows the display's video memory and feeds the keyboard.
#pragma once

#include <string>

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

// Starts the terminal (ncursesw) in the given mode and registers its hooks.
void SysopTerminalStart(ConsoleMode Mode);
// The door knows its node, its caller and the caller's port (0 for a local visit), after
// the drop file. A console started ByVisit is drawn on the terminal for a local visit or
// a caller the door listens for itself, and headless for any other. A headless console
// is then offered to the sysop's monitors (on Linux a Unix-domain socket,
// QUORVANE_CONSOLE).
void SysopTerminalIdentify(int Node, const std::string& CallerName, int Port);
// Draws the final screen and gives the terminal back: the door's last screen on
// rows 1-23, the cursor at the start of row 24.
void SysopTerminalStop();

// Gives the terminal to a child program (the sysop's shell) and takes it back: the
// door's screen is left on the terminal as text with the cursor where the console's
// is, and is drawn afresh on resuming. Nothing happens when the console is headless.
void SysopTerminalSuspend();
void SysopTerminalResume();
// True while the door draws on the terminal (standard input and output) and reads its
// keys: not headless, and the terminal has not hung up.
bool SysopTerminalShown();

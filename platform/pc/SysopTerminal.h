// SPDX-License-Identifier: MIT
// The sysop's terminal: shows the display's video memory and feeds the keyboard.
#pragma once

#include <string>

enum class ConsoleMode {
  Terminal,  // draw on the controlling terminal, read its keys
  Headless,  // same video memory, no drawing, no keys
};

// Decides the mode from the environment: Headless when QUORVANE_CONSOLE=none, when
// standard input or output is no terminal, or when CallerOnStdio is true.
ConsoleMode ChooseConsoleMode(bool CallerOnStdio);

// Starts the terminal (ncursesw) in the given mode and registers its hooks.
void SysopTerminalStart(ConsoleMode Mode);
// The door knows its node and its caller (after the drop file). A headless console is
// then offered to the sysop's monitors (on Linux a Unix-domain socket, QUORVANE_CONSOLE).
void SysopTerminalIdentify(int Node, const std::string& CallerName);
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

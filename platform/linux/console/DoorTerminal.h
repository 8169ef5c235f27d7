// SPDX-License-Identifier: MIT
// The door's own terminal: its screen on the curses screen of the controlling terminal,
// drawn at intervals during long output and at once at every wait, and the terminal's
// keys into the PC keyboard.
#pragma once

#include <string>

// Takes over standard input and output; OnHangUp runs when the terminal hangs up (the
// keyboard is detached by then and nothing more is drawn). False, with the reason in
// Why, when the terminal cannot show the screen.
bool DoorTerminalOpen(void (*OnHangUp)(), std::string& Why);
// The last screen on rows 1-23 as text, the cursor at the start of row 24.
void DoorTerminalClose();
// Open, not lent out, not hung up.
bool DoorTerminalShown();
bool DoorTerminalGone();
// Lends the terminal to a child program with the door's screen left on it as text, and
// takes it back, drawn afresh. Suspend does nothing unless the terminal is shown.
void DoorTerminalSuspend();
void DoorTerminalResume();

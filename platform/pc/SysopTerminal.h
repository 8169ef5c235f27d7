// SPDX-License-Identifier: MIT
// The sysop's terminal: shows the display's video memory and feeds the keyboard.
#pragma once

// The door has filled in the visit record's node, caller and port (0 for a local visit)
// from the drop file. A console that waited for the visit is drawn on the terminal for
// a local visit or a caller the door listens for itself, and headless for any other. A
// headless console is then offered to the sysop's monitors (on Linux a Unix-domain
// socket, QUORVANE_CONSOLE).
void SysopTerminalIdentify();

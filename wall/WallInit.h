// SPDX-License-Identifier: MIT
// quorvane --init DIR: a door directory ready for a BBS in one command, and the lines
// that start the door from each BBS package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Args are the parameters after --init. Makes what is missing of qvane.cfg (the
// defaults, each setting explained), the two title screens and an empty Wall.dat in
// the directory, never replacing a file that is there, and prints the set-up lines.
// Returns the exit code: 0 when done, 1 when a file could not be made, 2 for a wrong
// command line (each with a message on standard error).
int InitMain(const std::vector<std::string>& Args);

// qvane.cfg as --init writes it: the door's defaults, one comment per setting where
// the file has room for it.
extern const std::string_view InitSettings;
// The demo's title screens, built into the program.
extern const std::string_view InitAnsiTitle;
extern const std::string_view InitPlainTitle;

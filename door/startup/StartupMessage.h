// SPDX-License-Identifier: MIT
// The start-up's messages on the local console, for start-up and the drop-file readers.
#pragma once

#include <string_view>

// A start-up or drop-file failure: two BEL, 0xFE, blank, Text, CR LF on the local
// console (and on standard error, for the BBS's log), then the program ends with 0.
[[noreturn]] void StartupFail(std::string_view Text);
// What starts every start-up line: 0xFE and a blank.
inline constexpr const char* StartupMark = "\xFE ";
// An informational start-up line: 0xFE, blank, Text, CR LF.
void StartupNotice(std::string_view Text);

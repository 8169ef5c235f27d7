// SPDX-License-Identifier: MIT
// Door start-up and shutdown.
#pragma once

#include <string_view>

void DoorStartup();
void ReadDoorConfig();
// The exit handler; runs once on every end after start-up has registered it.
void DoorShutdown();

// A start-up or drop-file failure: two BEL, 0xFE, blank, Text, CR LF on the local
// console (and on standard error, for the BBS's log), then the program ends with 0.
[[noreturn]] void StartupFail(std::string_view Text);
// An informational start-up line: 0xFE, blank, Text, CR LF.
void StartupNotice(std::string_view Text);

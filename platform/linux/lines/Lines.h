// SPDX-License-Identifier: MIT
// Opening one caller line from its setting, as the COM ports do when their UART first
// raises DTR.
#pragma once

#include <string>

#include "platform/line/CallerLine.h"
#include "platform/linux/lines/LineSetting.h"

// Opens the line Setting names, with its telnet and UTF-8 filters. Line is what the UART
// talks to, Base the descriptor line beneath the filters. On failure Error says why.
bool OpenLine(const LineSetting& Setting, CallerLine& Line, CallerLine& Base, std::string& Error);

// The caller's line the launcher names (a QUORVANE_COMn value, well formed; empty for
// none): it takes the place of QUORVANE_COM1 .. QUORVANE_COM4.
void GiveCallerLine(const std::string& Value);

// Whether the line behind COM Port is one the door listens on for its caller (tcp:).
bool CallerLineListens(int Port);

// The line behind COM Port as the visit log names it ("COM1 tcp:127.0.0.1:2323"), or
// "local" for port 0.
std::string CallerLineName(int Port);
// Why the line behind COM Port could not be used; empty when it could, or was not tried.
std::string CallerLineFailure(int Port);

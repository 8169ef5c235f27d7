// SPDX-License-Identifier: MIT
// Time accounting and the sysop's status line on screen rows 24-25.
#pragma once

#include <cstdint>

extern int16_t StartHour;
extern int16_t StartMinute;
extern int16_t StartSecond;
extern bool StatusShowsKeys;

int16_t MinutesOnline();
int16_t MinutesLeft();
void DrawStatusLine(bool Clear);
void StatusReset();

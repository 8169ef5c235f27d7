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
// The minutes left at Seconds since midnight: one reading of the clock for several uses.
int16_t MinutesLeftAt(int32_t Seconds);
void DrawStatusLine(bool Clear);
// The same with the clock read already: Seconds since midnight. Returns the minutes
// left at Seconds, as MinutesLeftAt would.
int16_t DrawStatusLineAt(bool Clear, int32_t Seconds);
void StatusReset();

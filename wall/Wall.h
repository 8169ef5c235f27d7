// SPDX-License-Identifier: MIT
// The graffiti wall application: main flow, settings, title, menu and the entry
// dialogue. The wall's entries and "Wall.dat" are in wall/WallStore.h.
#pragma once

#include <cstdint>

#include "door/Types.h"

// The program's main routine; never returns, it ends the program.
void WallMain();

struct WallSettingsRecord {
  int16_t TextColor = 9;
  int16_t SignatureColor = 11;
  int16_t RuleColor = 13;
  int16_t MinSecurity = 0;
  ShortString<12> AnsiTitleFile = "title.ans";
  ShortString<12> PlainTitleFile = "title.asc";
};

// Filled once at start by ReadWallSettings.
extern WallSettingsRecord WallSettings;
// The number of the entry at the top of the page (1 is the oldest).
extern int16_t FirstShown;

// Written on the title screen (indented) and in the credits.
inline constexpr const char* WallCreditText = "Quorvane (c) 2026 The Quorvane developers";

// "qvane.cfg", or the defaults when it cannot be opened. A line 1-4 that is not a
// number is a fatal I/O error.
void ReadWallSettings();
// The same reading into Settings; returns the read error's code (0 when none) instead.
int LoadWallSettings(WallSettingsRecord& Settings);
void ShowTitle();
// The credit lines and a pause of two seconds.
void ShowCredits();
// Clears the screen and shows up to three entries from entry First on.
void ShowWallPage(int16_t First);
// The menu loop; returns when the caller quits.
void WallMenu();

// The five-line dialogue started by the menu's A.
void GraffitiEntry();
void ShowFarewell();

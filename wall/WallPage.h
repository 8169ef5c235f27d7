// SPDX-License-Identifier: MIT
// The wall as one web page for the board's site: what callers see on their page, newest
// entry first, in the wall's colours.
#pragma once

#include <cstdint>
#include <string>

#include "wall/Wall.h"
#include "wall/WallStore.h"

// A whole HTML document in UTF-8 with its style inline and no script: the Count entries
// of Table (oldest first, as held) from the newest, each between rules, in the colours of
// Settings on black. The entries' code page 437 text becomes its glyphs, escaped, so no
// caller's text is ever markup.
std::string WallPage(const WallEntries& Table, int16_t Count, const WallSettingsRecord& Settings);

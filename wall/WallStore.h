// The wall store: the 20 newest entries in memory and the file "Wall.dat" they live
// in between callers, six CR LF lines per entry (five graffiti lines, the signature),
// oldest first.
#pragma once

#include <array>
#include <cstdint>

#include "door/Types.h"

inline constexpr int16_t WallCapacity = 20;
inline constexpr int WallEntryLines = 5;
inline constexpr std::size_t GraffitiLineMax = 75;
inline constexpr std::size_t SignatureMax = 80;

struct WallEntry {
  std::array<ShortString<GraffitiLineMax>, WallEntryLines> Lines;
  ShortString<SignatureMax> Signature;
};

// Entries 1..EntryCount are valid, WallTable[0] being entry 1, the oldest.
extern std::array<WallEntry, WallCapacity> WallTable;
extern int16_t EntryCount;
// The lines typed in the entry dialogue, from which AddWallEntry builds the entry.
extern std::array<ShortString<GraffitiLineMax>, WallEntryLines> NewEntryLines;

// Fills the table from "Wall.dat"; a missing file leaves it empty.
void LoadWall();
// Merges the entries added during this visit into "Wall.dat" as it is now (other
// nodes may have written it since it was loaded) and replaces the file as a whole.
void SaveWall();
// Appends NewEntryLines signed with UserName, dropping the oldest entry when full,
// and points FirstShown at the page that ends with it.
void AddWallEntry();

// A copy of Text without control bytes (0x00-0x1F, 0x7F): a stored line is sent to
// every later caller's terminal, where such bytes could clear or reprogram it.
Str255 WithoutControlBytes(std::string_view Text);

// SPDX-License-Identifier: MIT
// The wall store: the 20 newest entries in memory and the file "Wall.dat" they live
// in between callers, six CR LF lines per entry (five graffiti lines, the signature),
// oldest first.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/Types.h"

inline constexpr int16_t WallCapacity = 20;
inline constexpr int WallEntryLines = 5;
inline constexpr std::size_t GraffitiLineMax = 75;
inline constexpr std::size_t SignatureMax = 80;

struct WallEntry {
  std::array<ShortString<GraffitiLineMax>, WallEntryLines> Lines;
  ShortString<SignatureMax> Signature;
};

using WallEntries = std::array<WallEntry, WallCapacity>;

// Entries 1..EntryCount are valid, WallTable[0] being entry 1, the oldest.
extern WallEntries WallTable;
extern int16_t EntryCount;
// The lines typed in the entry dialogue, from which AddWallEntry builds the entry.
extern std::array<ShortString<GraffitiLineMax>, WallEntryLines> NewEntryLines;

// Fills the table from "Wall.dat"; a missing or unreadable file leaves it empty.
void LoadWall();
// Merges the entries added during this visit into "Wall.dat" as it is now (other
// nodes may have written it since it was loaded) and replaces the file as a whole.
void SaveWall();
// The store as at program start: no entries, none added (for running the program again
// in one process).
void WallStoreReset();
// Appends NewEntryLines signed with UserName, dropping the oldest entry when full,
// and points FirstShown at the page that ends with it.
void AddWallEntry();

// The pieces a save is made of, for every program that changes "Wall.dat" or keeps
// files beside it: take the lock, read the file as it is now, replace it, let go of
// the lock.

// The lock of "Wall.dat": the lock file "Wall.lck" beside the wall's real file,
// exclusive from the read that a replacement builds on to the replacement, shared for a
// plain read. While another program holds it, waits in short steps that keep the
// caller's line and the signals served (SIGTERM ends the program), for at most
// WallLockLimitMs; then DosLockViolation. Returns the DOS code.
inline constexpr uint32_t WallLockLimitMs = 30'000;
int WallLock(bool Exclusive, int& Handle);
void WallUnlock(int Handle);
// The Linux path of the file the last WallLock locked or failed on, for messages.
const std::string& WallLockPath();
// The Linux path of "Wall.dat" as the door looks for it, for messages.
std::string WallFilePath();
// Reads "Wall.dat" into Table and Count. OpenCode is the open's DOS code: when it is
// not 0 the file was not read and Table and Count are untouched (2: there is no file;
// any other code: a file is there that cannot be read, which must not be replaced).
// Returns the DOS code of a read error.
int ReadWallFile(WallEntries& Table, int16_t& Count, int& OpenCode);
// Reads "Wall.dat" for a change that replaces it, under the exclusive lock: a wall that
// does not exist reads as empty; one that is there but cannot be read is an error (its
// DOS code), so that it is never replaced and none of its entries lost.
int ReadWallToReplace(WallEntries& Table, int16_t& Count);
// Replaces "Wall.dat" with entries 1..Count of Table, so that it is always the old or
// the new file whole. Returns the DOS code of the first failure.
int ReplaceWallFile(const WallEntries& Table, int16_t Count);
// Appends Entry, dropping the oldest when the table is full.
void AppendEntry(WallEntries& Table, int16_t& Count, const WallEntry& Entry);

// A copy of Text without control bytes (0x00-0x1F, 0x7F): a stored line is sent to
// every later caller's terminal, where such bytes could clear or reprogram it.
Str255 WithoutControlBytes(std::string_view Text);

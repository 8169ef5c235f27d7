// A wall bundle: the entries and removals one board sends one link in one file, which
// the mailers carry. A text file of CR LF lines:
//
//   QUORVANE-WALL-BUNDLE 1
//   from ZONE:NET/NODE            the sender
//   to ZONE:NET/NODE              the receiver
//   entry ORIGIN SERIAL UTC PATH  an entry, then its board, name and five lines:
//   board TEXT
//   name TEXT
//   line TEXT                     (five times)
//   remove ORIGIN SERIAL BY PATH  the removal of entry ORIGIN SERIAL, issued by BY
//   end ITEMS CRC32               entries and removals, and the CRC-32 of all before
//
// TEXT is code page 437 with every byte outside 0x21-0x7E and every '%' written %XX
// (upper-case hex), so each field is one token. PATH lists the boards the item has
// been on, comma-separated, its origin first and the sender last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wall/NetSettings.h"

// An entry's identity on the whole network: its board and a serial that never
// repeats on that board.
struct EntryId {
  NetAddress Origin;
  uint64_t Serial = 0;
  bool operator==(const EntryId&) const = default;
  auto operator<=>(const EntryId&) const = default;
};

struct NetEntry {
  EntryId Id;
  int64_t Utc = 0;     // when it was written, seconds since 1970 UTC
  std::string Board;   // the origin's short name
  std::string Caller;  // the signature on the origin board: the caller's name
  std::array<std::string, 5> Lines;
  std::vector<NetAddress> Path;
};

struct NetRemoval {
  EntryId Id;
  NetAddress By;  // the board whose sysop removed it
  std::vector<NetAddress> Path;
};

struct WallBundle {
  NetAddress From;
  NetAddress To;
  std::vector<NetEntry> Entries;
  std::vector<NetRemoval> Removals;
};

inline constexpr std::size_t BundleMax = 256 * 1024;
inline constexpr std::size_t BundleItemsMax = 2000;
inline constexpr std::size_t PathMax = 64;

std::string BundleBytes(const WallBundle& Bundle);
// Strict: any fault refuses the whole bundle, with Error naming the line and why.
// Texts come back without control bytes, as a caller's own entry is stored.
bool ParseBundle(std::string_view Bytes, WallBundle& Bundle, std::string& Error);

// The field encoding of bundles and of Wall.idx.
std::string EncodeText(std::string_view Text);
bool DecodeText(std::string_view Token, std::string& Text);
std::string PathText(const std::vector<NetAddress>& Path);
bool ParsePath(std::string_view Text, std::vector<NetAddress>& Path);
uint32_t Crc32(std::string_view Bytes);
// The fields of a line, split at each blank (two blanks make an empty field).
std::vector<std::string_view> SplitFields(std::string_view Line);
// A decimal number without sign or leading zeros, and nothing else.
bool ParseCount(std::string_view Text, uint64_t& Value);

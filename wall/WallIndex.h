// "Wall.idx", beside Wall.dat and kept under the wall's lock: the network identity of
// each entry of a wall shared between boards, what has left the wall, and what has
// been sent to each link. Wall.dat keeps its own format; the identities find their
// entries again by a hash of the entry's six lines, in the file's order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wall/NetBundle.h"
#include "wall/NetSettings.h"
#include "wall/WallStore.h"

struct EntryIdentity {
  uint64_t Hash = 0;  // of the entry as Wall.dat holds it
  EntryId Id;
  int64_t Utc = 0;
  uint64_t Seq = 0;    // this board's count of changes when it came, for what is new per link
  std::string Board;   // the origin's name
  std::string Caller;  // the signature on the origin board
  std::vector<NetAddress> Path;  // the boards it has been on, this one last
};

// An entry that has left the wall: never taken again, and a removal is passed on.
struct GoneIdentity {
  EntryId Id;
  uint64_t Seq = 0;
  bool Removed = false;  // a sysop's removal (else it dropped off the end of the wall)
  NetAddress By;
  std::vector<NetAddress> Path;
};

struct WallIndex {
  uint64_t LastSerial = 0;
  uint64_t LastSeq = 0;
  uint64_t LastBundle = 0;
  std::vector<std::pair<NetAddress, uint64_t>> Sent;  // the last Seq sent to each link
  std::vector<EntryIdentity> Entries;  // after ReconcileIndex, one per entry of the table
  std::vector<GoneIdentity> Gone;
};

// How many gone identities are kept: enough for removals and late copies to meet them.
inline constexpr std::size_t GoneMax = 1000;

uint64_t EntryHash(const WallEntry& Entry);
// The signature an entry from another board shows: "Name @ Board" within the line.
std::string ForeignSignature(const std::string& Caller, const std::string& Board);

// Reads Wall.idx (beside Wall.dat); a missing one is empty. A malformed one gives its
// line and the fault in Error, with DosOk. The DOS code of a read failure.
int ReadWallIndex(WallIndex& Index, std::string& Error);
std::string WallIndexBytes(const WallIndex& Index);
bool ParseWallIndex(std::string_view Bytes, WallIndex& Index, std::string& Error);
// Replaces Wall.idx as Wall.dat is replaced; the caller holds the wall's lock.
int ReplaceWallIndex(const WallIndex& Index);

// Matches the identities to entries 1..Count of Table in order; an entry with none
// (written by a program that keeps no identities) becomes this board's own, written
// Now; identities whose entry has gone are kept as gone.
void ReconcileIndex(WallIndex& Index, const WallEntries& Table, int16_t Count, const NetSettings& Net, int64_t Now);
// A new identity for an entry of this board: a serial above every one used before
// and not below the clock, so that even a lost Wall.idx does not repeat one.
EntryIdentity NewLocalIdentity(WallIndex& Index, const WallEntry& Entry, const NetSettings& Net, int64_t Now);
// AppendEntry with its identity: the oldest, dropped from a full wall, is kept as gone.
void IndexedAppend(WallIndex& Index, WallEntries& Table, int16_t& Count, const WallEntry& Entry,
                   EntryIdentity Identity);
void NoteGone(WallIndex& Index, GoneIdentity Gone);
const GoneIdentity* FindGone(const WallIndex& Index, const EntryId& Id);
uint64_t& SentTo(WallIndex& Index, const NetAddress& Link);

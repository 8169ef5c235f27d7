#include "wall/WallStore.h"

#include <algorithm>
#include <string>

#include "door/TextFile.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Calendar.h"
#include "platform/dos/Console.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "wall/NetSettings.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"
#include "wall/Wall.h"
#include "wall/WallIndex.h"

WallEntries WallTable = {};
int16_t EntryCount = 0;
std::array<ShortString<GraffitiLineMax>, WallEntryLines> NewEntryLines = {};

namespace {
constexpr const char* WallFileName = "Wall.dat";
constexpr const char* WallLockName = "Wall.lck";
// A save takes milliseconds; a lock held for many of these steps is another node's.
constexpr uint32_t LockStepMs = 20;

struct {
  // How many of the newest table entries were added during this visit; they are
  // what a save merges into the file as other nodes left it.
  int16_t AddedCount = 0;
  std::string LockPath;
  // The file the last failed replacement was working on.
  std::string FailedPath;
} Store = {};

std::string WallFileBytes(const WallEntries& Table, int16_t Count) {
  std::string Bytes;
  for (int16_t I = 0; I < Count; ++I) {
    for (const auto& Line : Table[I].Lines) Bytes.append(Line.View()).append("\r\n");
    Bytes.append(Table[I].Signature.View()).append("\r\n");
  }
  return Bytes;
}

// Under the lock: the file as it is now, then this visit's entries in their order.
int MergeAndReplace() {
  WallEntries Merged = {};
  int16_t MergedCount = 0;
  if (int Code = ReadWallToReplace(Merged, MergedCount); Code != DosOk) return Code;
  // On a board in a network each new entry gets its identity. Settings or an index
  // that are wrong keep no caller's entry from the wall: it is saved as on a board
  // alone, and the exchange, which refuses them, adopts it once they are mended.
  NetSettings Net;
  std::string Error;
  WallIndex Index;
  const bool Indexed = ReadNetSettings(Net, Error) == NetSettingsResult::Loaded &&
                       ReadWallIndex(Index, Error) == DosOk && Error.empty();
  const int64_t Now = Indexed ? UtcSeconds() : 0;
  if (Indexed) ReconcileIndex(Index, Merged, MergedCount, Net, Now);
  for (int16_t I = EntryCount - Store.AddedCount; I < EntryCount; ++I) {
    if (Indexed)
      IndexedAppend(Index, Merged, MergedCount, WallTable[I], NewLocalIdentity(Index, WallTable[I], Net, Now));
    else
      AppendEntry(Merged, MergedCount, WallTable[I]);
  }
  // The identities first: a wall replaced without them would make its new entries look
  // like ones of unknown origin; identities without their entries are simply dropped.
  if (Indexed) ReplaceWallIndex(Index);
  if (int Code = ReplaceWallFile(Merged, MergedCount); Code != DosOk) return Code;
  WallTable = Merged;
  EntryCount = MergedCount;
  Visit.EntriesSaved += Store.AddedCount;
  Store.AddedCount = 0;
  return DosOk;
}
}  // namespace

void AppendEntry(WallEntries& Table, int16_t& Count, const WallEntry& Entry) {
  if (Count >= WallCapacity) {
    std::rotate(Table.begin(), Table.begin() + 1, Table.end());
    Count = WallCapacity - 1;
  }
  Table[Count] = Entry;
  ++Count;
}

int WallLock(bool Exclusive, int& Handle) {
  const int64_t Limit = ClockMonotonicNs() + static_cast<int64_t>(WallLockLimitMs) * 1'000'000;
  for (;;) {
    const int Code = DosTryLockBeside(WallFileName, WallLockName, Exclusive, Handle, Store.LockPath);
    if (Code != DosLockViolation || ClockMonotonicNs() >= Limit) return Code;
    // The wait serves the caller's line and the sysop's screen; SIGTERM ends it.
    DelayMs(LockStepMs);
  }
}

const std::string& WallLockPath() { return Store.LockPath; }

std::string WallFilePath() { return DosFullPath(WallFileName); }

void WallUnlock(int Handle) { DosUnlock(Handle); }

int ReadWallFile(WallEntries& Table, int16_t& Count, int& OpenCode) {
  TextFile File;
  OpenCode = TextOpen(File, WallFileName);
  if (OpenCode != DosOk) return DosOk;
  Count = 0;
  // The end is tested before an entry only: a file that ends inside an entry still
  // yields it, with empty lines for the missing ones. A file that comes from outside
  // may hold more than 20 entries; the newest 20 are kept.
  while (!TextEof(File)) {
    WallEntry Entry;
    for (auto& Line : Entry.Lines) Line = TextReadLine(File, GraffitiLineMax);
    Entry.Signature = TextReadLine(File, SignatureMax);
    AppendEntry(Table, Count, Entry);
  }
  const int Code = TextError(File);
  TextClose(File);
  return Code;
}

int ReadWallToReplace(WallEntries& Table, int16_t& Count) {
  int OpenCode = DosOk;
  if (int Code = ReadWallFile(Table, Count, OpenCode); Code != DosOk) return Code;
  // Only a wall that does not exist may be made afresh.
  return OpenCode == DosFileNotFound ? DosOk : OpenCode;
}

int ReplaceWallFile(const WallEntries& Table, int16_t Count) {
  std::string Target;
  const int Code = DosReplaceWith(WallFileName, WallFileBytes(Table, Count), &Target);
  Store.FailedPath = Code == DosOk ? std::string() : Target;
  return Code;
}

Str255 WithoutControlBytes(std::string_view Text) {
  std::string Kept;
  for (char C : Text) {
    const auto Byte = static_cast<uint8_t>(C);
    if (Byte >= 0x20 && Byte != 0x7F) Kept.push_back(C);
  }
  return Kept;
}

namespace {
[[noreturn]] void LockFailed(int Code) {
  if (Code == DosLockViolation)
    FatalIoError(Code, WallLockPath(),
                 "the wall is locked by another program for more than " + std::to_string(WallLockLimitMs / 1000) +
                     " seconds");
  FatalIoError(Code, WallLockPath());
}
}  // namespace

void LoadWall() {
  // Shared, so that a save written in place is never read half-done. A wall whose lock
  // cannot be made is read all the same, as a wall that cannot be read shows empty; one
  // that another program holds too long is an error the sysop must see.
  int Lock = -1;
  const int LockCode = WallLock(false, Lock);
  if (LockCode == DosLockViolation) LockFailed(LockCode);
  int OpenCode = DosOk;
  const int Code = ReadWallFile(WallTable, EntryCount, OpenCode);
  if (LockCode == DosOk) WallUnlock(Lock);
  if (Code != DosOk) FatalIoError(Code, WallFilePath());
}

void SaveWall() {
  // Nothing added: the file stays as it is, and a missing one is not created.
  if (Store.AddedCount == 0) return;
  int Lock = -1;
  if (int Code = WallLock(true, Lock); Code != DosOk) LockFailed(Code);
  Store.FailedPath.clear();
  const int Code = MergeAndReplace();
  WallUnlock(Lock);
  if (Code != DosOk) FatalIoError(Code, Store.FailedPath.empty() ? WallFilePath() : Store.FailedPath);
}

void WallStoreReset() {
  WallTable = {};
  EntryCount = 0;
  NewEntryLines = {};
  Store = {};
}

void AddWallEntry() {
  WallEntry Entry;
  for (int I = 0; I < WallEntryLines; ++I) Entry.Lines[I] = WithoutControlBytes(NewEntryLines[I]);
  // The name comes from the BBS's drop file or the local logon; it is shown to every
  // later caller like the lines, and a line end inside it would break the file's layout.
  Entry.Signature = WithoutControlBytes(DoorInfo.UserName);
  AppendEntry(WallTable, EntryCount, Entry);
  if (Store.AddedCount < WallCapacity) ++Store.AddedCount;
  ++Visit.EntriesAdded;
  FirstShown = EntryCount - 2;
}

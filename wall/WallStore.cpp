#include "wall/WallStore.h"

#include <algorithm>
#include <string>

#include "door/dropfile/TextFile.h"
#include "door/startup/DoorInfo.h"
#include "platform/DosFile.h"
#include "platform/Process.h"
#include "wall/Wall.h"

std::array<WallEntry, WallCapacity> WallTable = {};
int16_t EntryCount = 0;
std::array<ShortString<GraffitiLineMax>, WallEntryLines> NewEntryLines = {};

namespace {
constexpr const char* WallFileName = "Wall.dat";
// The new contents are written here first and renamed over "Wall.dat" only once
// they are on the disk, so a failed save leaves the old wall whole. Only the holder
// of the lock writes it, so one fixed name serves every node.
constexpr const char* WallTempName = "Wall.tmp";
// Every node takes this lock around the read-merge-replace of a save.
constexpr const char* WallLockName = "Wall.lck";

struct {
  // How many of the newest table entries were added during this visit; they are
  // what a save merges into the file as other nodes left it.
  int16_t AddedCount = 0;
} Store = {};

using EntryTable = std::array<WallEntry, WallCapacity>;

// Appends Entry, dropping the oldest when the table is full.
void AppendEntry(EntryTable& Table, int16_t& Count, const WallEntry& Entry) {
  if (Count >= WallCapacity) {
    std::rotate(Table.begin(), Table.begin() + 1, Table.end());
    Count = WallCapacity - 1;
  }
  Table[Count] = Entry;
  ++Count;
}

// Reads "Wall.dat" into Table and Count. Opened tells whether the file could be opened;
// when not, Table and Count are untouched. Returns the DOS code of a read error.
int ReadWallFile(EntryTable& Table, int16_t& Count, bool& Opened) {
  TextFile File;
  Opened = TextOpen(File, WallFileName) == 0;
  if (!Opened) return DosOk;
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

std::string WallFileBytes(const EntryTable& Table, int16_t Count) {
  std::string Bytes;
  for (int16_t I = 0; I < Count; ++I) {
    for (const auto& Line : Table[I].Lines) Bytes.append(Line.View()).append("\r\n");
    Bytes.append(Table[I].Signature.View()).append("\r\n");
  }
  return Bytes;
}

// Replaces "Wall.dat" with the table: write a temporary file, commit it to the disk,
// rename it over the old one. Returns the DOS code of the first failure.
int ReplaceWallFile(const EntryTable& Table, int16_t Count) {
  const std::string Bytes = WallFileBytes(Table, Count);
  int Handle = -1;
  if (int Code = DosCreate(WallTempName, Handle); Code != DosOk) return Code;
  int Code = DosWrite(Handle, Bytes.data(), Bytes.size());
  if (Code == DosOk) Code = DosCommit(Handle);
  // The data is on the disk once committed; what a close reports then changes nothing.
  DosClose(Handle);
  if (Code == DosOk) Code = DosRename(WallTempName, WallFileName);
  if (Code != DosOk) DosDelete(WallTempName);
  return Code;
}

// Under the lock: the file as it is now, then this visit's entries in their order.
int MergeAndReplace() {
  EntryTable Merged = {};
  int16_t MergedCount = 0;
  bool Opened = false;
  if (int Code = ReadWallFile(Merged, MergedCount, Opened); Code != DosOk) return Code;
  for (int16_t I = EntryCount - Store.AddedCount; I < EntryCount; ++I) AppendEntry(Merged, MergedCount, WallTable[I]);
  if (int Code = ReplaceWallFile(Merged, MergedCount); Code != DosOk) return Code;
  WallTable = Merged;
  EntryCount = MergedCount;
  Store.AddedCount = 0;
  return DosOk;
}
}  // namespace

Str255 WithoutControlBytes(std::string_view Text) {
  std::string Kept;
  for (char C : Text) {
    const auto Byte = static_cast<uint8_t>(C);
    if (Byte >= 0x20 && Byte != 0x7F) Kept.push_back(C);
  }
  return Kept;
}

void LoadWall() {
  bool Opened = false;
  if (int Code = ReadWallFile(WallTable, EntryCount, Opened); Code != DosOk) FatalIoError(Code);
}

void SaveWall() {
  // Nothing added: the file stays as it is, and a missing one is not created.
  if (Store.AddedCount == 0) return;
  int Lock = -1;
  if (int Code = DosLockExclusive(WallLockName, Lock); Code != DosOk) FatalIoError(Code);
  const int Code = MergeAndReplace();
  DosUnlock(Lock);
  if (Code != DosOk) FatalIoError(Code);
}

void AddWallEntry() {
  WallEntry Entry;
  for (int I = 0; I < WallEntryLines; ++I) Entry.Lines[I] = WithoutControlBytes(NewEntryLines[I]);
  // The name comes from the BBS's drop file or the local logon; it is shown to every
  // later caller like the lines, and a line end inside it would break the file's layout.
  Entry.Signature = WithoutControlBytes(DoorInfo.UserName);
  AppendEntry(WallTable, EntryCount, Entry);
  if (Store.AddedCount < WallCapacity) ++Store.AddedCount;
  FirstShown = EntryCount - 2;
}

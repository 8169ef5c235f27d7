#include "wall/WallTool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/dos/Calendar.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/text/Cp437.h"
#include "wall/NetSettings.h"
#include "wall/WallIndex.h"
#include "wall/Wall.h"
#include "wall/WallPage.h"
#include "wall/WallStore.h"

namespace {
constexpr const char* Usage = "usage: quorvane --wall [DIR] [--remove N | --html]\n";

int Fail(const std::string& Text, bool ShowUsage = false) {
  std::fprintf(stderr, "quorvane: %s\n", Text.c_str());
  if (ShowUsage) std::fputs(Usage, stderr);
  return 1;
}

void Print(std::string_view Cp437Text) {
  std::fputs(Cp437ToUtf8(Cp437Text).c_str(), stdout);
  std::fputc('\n', stdout);
}

// As the caller's page shows it: a rule (here with the entry's number in it), the five
// lines, the signature.
void PrintEntry(int Number, const WallEntry& Entry) {
  const std::string Label = "\xC4\xC4 " + std::to_string(Number) + " ";
  Print(Label + std::string(78 - Label.size(), '\xC4'));
  for (const auto& Line : Entry.Lines) Print(Line.View());
  Print(Entry.Signature.View());
}

// The wall as it is now: a plain read under the shared lock, as a visit loads it.
// OpenCode as ReadWallFile gives it; the DOS code of a read error.
int ReadWall(WallEntries& Table, int16_t& Count, int& OpenCode) {
  int Lock = -1;
  const bool Locked = WallLock(false, Lock) == DosOk;
  const int Code = ReadWallFile(Table, Count, OpenCode);
  if (Locked) WallUnlock(Lock);
  return Code;
}

// RemoveEntry's result when the wall has no entry of that number.
constexpr int NoSuchEntry = -1;

// On a board of a shared wall: the removal is noted for the links with the entry's
// identity, written before the wall as every change of a shared wall is. Sent gets the
// identity; Error the reason the wall's index cannot be used.
int NoteRemoval(int16_t Index, const WallEntries& Table, int16_t Count, std::string& Sent, std::string& Error) {
  NetSettings Net;
  const NetSettingsResult Settings = ReadNetSettings(Net, Error);
  if (Settings != NetSettingsResult::Loaded) {
    if (Settings == NetSettingsResult::NoFile) Error.clear();
    return DosOk;
  }
  WallIndex Ids;
  if (int Code = ReadWallIndex(Ids, Error); Code != DosOk || !Error.empty()) return Code;
  ReconcileIndex(Ids, Table, Count, Net, UtcSeconds());
  const EntryIdentity Gone = Ids.Entries[Index];
  Ids.Entries.erase(Ids.Entries.begin() + Index);
  NoteGone(Ids, {Gone.Id, ++Ids.LastSeq, true, Net.Address, {Net.Address}});
  Sent = NetAddressText(Gone.Id.Origin) + " " + std::to_string(Gone.Id.Serial);
  return ReplaceWallIndex(Ids);
}

// Removes entry Number, counted from the newest (1), under the lock a node's save takes
// and with the same replace, so no node's entry is lost and none comes back: a save
// merges its visit's new entries into the file as it is then. Removed gets the entry,
// Count the entries the wall held. A DOS code, or NoSuchEntry.
int RemoveEntry(int16_t Number, WallEntry& Removed, int16_t& Count, std::string& Sent, std::string& NetError) {
  int Lock = -1;
  if (int Code = WallLock(true, Lock); Code != DosOk) return Code;
  // Under the lock the numbers count in the wall as it is now, not as it was listed.
  WallEntries Table = {};
  Count = 0;
  int Code = ReadWallToReplace(Table, Count);
  if (Code == DosOk && (Number < 1 || Number > Count)) Code = NoSuchEntry;
  if (Code == DosOk) {
    const int16_t Index = static_cast<int16_t>(Count - Number);
    Removed = Table[Index];
    Code = NoteRemoval(Index, Table, Count, Sent, NetError);
  }
  if (Code == DosOk) {
    const int16_t Index = static_cast<int16_t>(Count - Number);
    std::rotate(Table.begin() + Index, Table.begin() + Index + 1, Table.begin() + Count);
    Code = ReplaceWallFile(Table, static_cast<int16_t>(Count - 1));
  }
  WallUnlock(Lock);
  return Code;
}

bool ParseNumber(const std::string& Text, int16_t& Number) {
  const char* End = Text.data() + Text.size();
  auto [Ptr, Ec] = std::from_chars(Text.data(), End, Number);
  return !Text.empty() && Ec == std::errc() && Ptr == End;
}
}  // namespace

int WallTool(const std::vector<std::string>& Args) {
  std::string Dir = ".";
  bool DirGiven = false;
  bool Remove = false;
  bool Html = false;
  int16_t Number = 0;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    if (Args[I] == "--remove") {
      if (Remove || I + 1 >= Args.size() || !ParseNumber(Args[I + 1], Number))
        return Fail("--remove needs the number of an entry, as --wall lists them", true);
      Remove = true;
      ++I;
    } else if (Args[I] == "--html" && !Html) {
      Html = true;
    } else if (!DirGiven && !Args[I].starts_with("-")) {
      Dir = Args[I];
      DirGiven = true;
    } else {
      return Fail("unexpected '" + Args[I] + "'", true);
    }
  }
  if (Remove && Html) return Fail("--remove and --html do not go together", true);
  if (int Code = SetCurrentDir(Dir); Code != DosOk)
    return Fail("cannot use the directory " + Dir + ": " + DosErrorText(Code));

  if (Remove) {
    WallEntry Removed;
    int16_t Count = 0;
    std::string Sent, NetError;
    const int Code = RemoveEntry(Number, Removed, Count, Sent, NetError);
    if (!NetError.empty() && Code == DosOk) Fail(NetError + "; the entry is removed on this board only");
    if (!NetError.empty() && Code != DosOk && Code != NoSuchEntry)
      return Fail(NetError + "; nothing is removed");
    if (Code == NoSuchEntry)
      return Fail("the wall in " + Dir + " has no entry " + std::to_string(Number) + " (it has " +
                  std::to_string(Count) + ")");
    if (Code == DosLockViolation)
      return Fail("cannot remove the entry from " + Dir + "/Wall.dat: " + WallLockPath() + " is held by another program for more than " +
                  std::to_string(WallLockLimitMs / 1000) + " seconds");
    if (Code != DosOk) return Fail("cannot remove the entry from " + Dir + "/Wall.dat: " + DosErrorText(Code));
    std::printf("Removed entry %d of %d:\n", Number, Count);
    PrintEntry(Number, Removed);
    if (!Sent.empty()) std::printf("The removal of entry %s goes to the links at the next quorvane --net.\n", Sent.c_str());
    return 0;
  }

  WallEntries Table = {};
  int16_t Count = 0;
  int OpenCode = DosOk;
  int Code = ReadWall(Table, Count, OpenCode);
  if (Code == DosOk && OpenCode != DosFileNotFound) Code = OpenCode;
  if (Code != DosOk) return Fail("cannot read " + Dir + "/Wall.dat: " + DosErrorText(Code));
  if (Html) {
    // The colours a caller of this wall sees, from the wall's own settings.
    WallSettingsRecord Settings;
    if (const int SettingsCode = LoadWallSettings(Settings); SettingsCode != 0)
      return Fail("cannot read " + Dir + "/qvane.cfg: " + DosErrorText(SettingsCode));
    const std::string Page = WallPage(Table, Count, Settings);
    if (std::fwrite(Page.data(), 1, Page.size(), stdout) != Page.size() || std::fflush(stdout) != 0)
      return Fail("cannot write the page");
    return 0;
  }
  if (Count == 0) Print("   Wall is Clean! Try adding to it.");
  for (int K = 1; K <= Count; ++K) PrintEntry(K, Table[Count - K]);
  return 0;
}

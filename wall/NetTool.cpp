#include "wall/NetTool.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/dos/Calendar.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "wall/NetBundle.h"
#include "wall/NetSettings.h"
#include "wall/WallIndex.h"
#include "wall/WallStore.h"

namespace {
constexpr const char* Usage = "usage: quorvane --net [DIR]\n";
constexpr const char* BundleSuffix = ".qvw";
constexpr const char* SetAsideDir = "quorvane.bad";
constexpr const char* BundleDir = "quorvane";
// An entry dated further ahead than this is a board's clock gone wrong: it would stay
// the newest on every wall.
constexpr int64_t FutureMax = 24 * 3600;

struct Counts {
  int Imported = 0;
  int Exported = 0;
  int SetAside = 0;
  int Removed = 0;
  int Ignored = 0;
  int Busy = 0;
};

struct Held {
  WallEntry Entry;
  EntryIdentity Identity;
};

struct Inbound {
  std::string Name;
  WallBundle Bundle;
};

void Say(const std::string& Text) { std::fprintf(stderr, "quorvane: %s\n", Text.c_str()); }

std::string Slashed(const std::string& Dir) { return Dir.empty() || Dir.back() == '/' ? Dir : Dir + "/"; }

std::string Absolute(const std::string& Path) {
  return !Path.empty() && Path[0] == '/' ? Path : Slashed(GetCurrentDir()) + Path;
}

bool EndsWithFolded(const std::string& Name, std::string_view Suffix) {
  if (Name.size() <= Suffix.size()) return false;
  for (std::size_t I = 0; I < Suffix.size(); ++I) {
    char C = Name[Name.size() - Suffix.size() + I];
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Suffix[I]) return false;
  }
  return true;
}

bool OnPath(const std::vector<NetAddress>& Path, const NetAddress& A) {
  return std::find(Path.begin(), Path.end(), A) != Path.end();
}

int ReadWhole(const std::string& Path, std::size_t Max, std::string& Bytes) {
  int Handle = -1;
  if (int Code = DosOpen(Path, DosAccess::Read, Handle); Code != DosOk) return Code;
  Bytes.assign(Max + 1, '\0');
  std::size_t Got = 0;
  const int Code = DosRead(Handle, Bytes.data(), Bytes.size(), Got);
  DosClose(Handle);
  Bytes.resize(Got);
  return Code;
}

bool Exists(const std::string& Path) {
  int Handle = -1;
  const int Code = DosOpen(Path, DosAccess::Read, Handle);
  if (Code == DosOk) DosClose(Handle);
  return Code != DosFileNotFound;
}

// Moves a bundle that cannot be taken out of the mailer's way, keeping every byte.
void SetAside(const NetSettings& Net, const std::string& Name, const std::string& Why, Counts& C) {
  ++C.SetAside;
  const std::string Dir = Slashed(Net.Inbound) + SetAsideDir;
  std::string To = Slashed(Dir) + Name;
  std::string Where = "moved to " + To;
  if (DosMakeDirectory(Dir) != DosOk) {
    Where = "left in the inbound: " + Dir + " cannot be made";
  } else {
    // Never over an earlier one of the same name.
    for (int N = 1; Exists(To) && N < 1000; ++N) To = Slashed(Dir) + Name + "." + std::to_string(N);
    if (DosRename(Slashed(Net.Inbound) + Name, To) != DosOk) Where = "left in the inbound: it cannot be moved";
    else Where = "moved to " + To;
  }
  Say("set aside bundle " + Name + ": " + Why + "; " + Where);
  VisitLogNote("net setaside=\"" + Name + "\" why=\"" + Why + "\"");
}

// A bundle as it came, or why it cannot be taken.
bool TakeBundle(const NetSettings& Net, const std::string& Name, int64_t Now, WallBundle& Bundle, std::string& Why) {
  std::string Bytes;
  if (int Code = ReadWhole(Slashed(Net.Inbound) + Name, BundleMax, Bytes); Code != DosOk) {
    Why = "cannot be read (DOS error " + std::to_string(Code) + ")";
    return false;
  }
  if (!ParseBundle(Bytes, Bundle, Why)) return false;
  if (Bundle.To != Net.Address) {
    Why = "addressed to " + NetAddressText(Bundle.To) + ", not to this board";
    return false;
  }
  if (FindLink(Net, Bundle.From) == nullptr) {
    Why = "from " + NetAddressText(Bundle.From) + ", which is no link of this board";
    return false;
  }
  for (const NetEntry& E : Bundle.Entries)
    if (E.Utc > Now + FutureMax) {
      Why = "entry " + NetAddressText(E.Id.Origin) + " " + std::to_string(E.Id.Serial) +
            " is dated more than a day ahead of this board's clock";
      return false;
    }
  return true;
}

bool IsHeld(const std::vector<Held>& Wall, const EntryId& Id) {
  return std::any_of(Wall.begin(), Wall.end(), [&](const Held& H) { return H.Identity.Id == Id; });
}

// Whose removal this board takes: the entry's own board's, and a moderator's, be it
// the link that sent it or the board that issued it.
bool RemovalTrusted(const NetSettings& Net, const NetRemoval& R, const NetAddress& From) {
  if (R.By == R.Id.Origin) return true;
  const NetLink* Sender = FindLink(Net, From);
  const NetLink* Issuer = FindLink(Net, R.By);
  return (Sender != nullptr && Sender->Moderator) || (Issuer != nullptr && Issuer->Moderator);
}

void Import(const NetSettings& Net, const std::vector<Inbound>& Bundles, std::vector<Held>& Wall, WallIndex& Index,
            Counts& C) {
  std::vector<Held> Arrived;
  for (const Inbound& In : Bundles)
    for (const NetEntry& E : In.Bundle.Entries) {
      // Known already (held, gone, or just arrived by another way), or back from a loop.
      if (IsHeld(Wall, E.Id) || IsHeld(Arrived, E.Id) || FindGone(Index, E.Id) != nullptr ||
          OnPath(E.Path, Net.Address))
        continue;
      Held H;
      for (std::size_t K = 0; K < E.Lines.size(); ++K) H.Entry.Lines[K] = E.Lines[K];
      H.Entry.Signature = ForeignSignature(E.Caller, E.Board);
      H.Identity = {EntryHash(H.Entry), E.Id, E.Utc, ++Index.LastSeq, E.Board, E.Caller, E.Path};
      H.Identity.Path.push_back(Net.Address);
      Arrived.push_back(std::move(H));
    }
  for (const Inbound& In : Bundles)
    for (const NetRemoval& R : In.Bundle.Removals) {
      const GoneIdentity* Gone = FindGone(Index, R.Id);
      if ((Gone != nullptr && Gone->Removed) || OnPath(R.Path, Net.Address)) continue;
      if (!RemovalTrusted(Net, R, In.Bundle.From)) {
        ++C.Ignored;
        Say("ignored the removal of entry " + NetAddressText(R.Id.Origin) + " " + std::to_string(R.Id.Serial) +
            " by " + NetAddressText(R.By) + " (from " + NetAddressText(In.Bundle.From) +
            "): neither its own board nor a moderator");
        continue;
      }
      for (std::vector<Held>* List : {&Wall, &Arrived}) {
        const auto It = std::find_if(List->begin(), List->end(), [&](const Held& H) { return H.Identity.Id == R.Id; });
        if (It == List->end()) continue;
        if (List == &Wall) ++C.Removed;
        List->erase(It);
      }
      GoneIdentity G{R.Id, ++Index.LastSeq, true, R.By, R.Path};
      G.Path.push_back(Net.Address);
      NoteGone(Index, std::move(G));
    }
  // Ordered by time (the same order on every board), the newest kept as the wall holds them.
  std::vector<EntryId> New;
  for (Held& H : Arrived) {
    New.push_back(H.Identity.Id);
    Wall.push_back(std::move(H));
  }
  std::stable_sort(Wall.begin(), Wall.end(), [](const Held& A, const Held& B) {
    return A.Identity.Utc != B.Identity.Utc ? A.Identity.Utc < B.Identity.Utc : A.Identity.Id < B.Identity.Id;
  });
  while (Wall.size() > static_cast<std::size_t>(WallCapacity)) {
    NoteGone(Index, {Wall.front().Identity.Id, ++Index.LastSeq, false, {}, {}});
    Wall.erase(Wall.begin());
  }
  for (const Held& H : Wall)
    if (std::find(New.begin(), New.end(), H.Identity.Id) != New.end()) ++C.Imported;
}

// Where the mailer looks for what goes to Link: the flow file's directory and the name
// its files share (NNNNnnnn, or 0000PPPP in NNNNnnnn.pnt for a point), binkley-style.
// The outbound named in the settings is this board's zone's; another zone's is beside
// it with the zone in three hex digits as its extension.
void FlowPlace(const NetSettings& Net, const NetAddress& Link, std::string& Dir, std::string& Base) {
  std::string Out = Net.Outbound;
  while (Out.size() > 1 && Out.back() == '/') Out.pop_back();
  char Hex[16];
  if (Link.Zone != Net.Address.Zone) {
    std::snprintf(Hex, sizeof Hex, ".%03x", Link.Zone);
    Out += Hex;
  }
  std::snprintf(Hex, sizeof Hex, "%04x%04x", Link.Net, Link.Node);
  Dir = Absolute(Out);
  Base = Hex;
  if (Link.Point != 0) {
    Dir = Slashed(Dir) + Base + ".pnt";
    std::snprintf(Hex, sizeof Hex, "%08x", Link.Point);
    Base = Hex;
  }
}

const char* FlowExtension(Flavour Kind) {
  return Kind == Flavour::Crash ? ".clo" : Kind == Flavour::Hold ? ".hlo" : ".flo";
}

// Adds a line to the flow file, which the mailer reads and rewrites only while it holds
// the busy flag that the caller holds now.
int AppendFlowLine(const std::string& Flow, const std::string& Line) {
  int Handle = -1;
  int Code = DosOpen(Flow, DosAccess::ReadWrite, Handle);
  if (Code == DosFileNotFound) Code = DosCreateNew(Flow, Handle);
  if (Code != DosOk) return Code;
  uint32_t Size = 0;
  std::string Text = Line + "\n";
  Code = DosFileSize(Handle, Size);
  if (Code == DosOk && Size > 0) {
    char Last = '\n';
    std::size_t Got = 0;
    Code = DosSeek(Handle, Size - 1);
    if (Code == DosOk) Code = DosRead(Handle, &Last, 1, Got);
    if (Last != '\n') Text = "\n" + Text;  // a last line without its end is not ours to join
  }
  if (Code == DosOk) Code = DosSeek(Handle, Size);
  if (Code == DosOk) Code = DosWrite(Handle, Text.data(), Text.size());
  if (Code == DosOk) Code = DosCommit(Handle);
  const int Closed = DosClose(Handle);
  return Code != DosOk ? Code : Closed;
}

std::string BundleName(const NetSettings& Net, uint64_t Number) {
  std::string Name = "quorvane-";
  for (char C : NetAddressText(Net.Address)) Name += C == ':' || C == '/' ? '-' : C == '.' ? 'p' : C;
  return Name + "-" + std::to_string(Number) + BundleSuffix;
}

// One bundle to Link of what is new for it. False when the link is busy or the bundle
// could not be written (Error says why); the link then gets it at the next exchange.
bool ExportTo(const NetSettings& Net, const NetLink& Link, const std::vector<Held>& Wall, WallIndex& Index,
              int64_t Now, Counts& C, std::string& Error) {
  uint64_t& Sent = SentTo(Index, Link.Address);
  WallBundle Bundle{Net.Address, Link.Address, {}, {}};
  for (const Held& H : Wall)
    if (H.Identity.Seq > Sent && !OnPath(H.Identity.Path, Link.Address)) {
      NetEntry E{H.Identity.Id, H.Identity.Utc, H.Identity.Board, H.Identity.Caller, {}, H.Identity.Path};
      for (std::size_t K = 0; K < E.Lines.size(); ++K) E.Lines[K] = H.Entry.Lines[K].Str();
      Bundle.Entries.push_back(std::move(E));
    }
  for (const GoneIdentity& G : Index.Gone)
    if (G.Removed && G.Seq > Sent && !OnPath(G.Path, Link.Address)) Bundle.Removals.push_back({G.Id, G.By, G.Path});
  if (Bundle.Entries.empty() && Bundle.Removals.empty()) {
    Sent = Index.LastSeq;
    return true;
  }
  std::string Dir, Base;
  FlowPlace(Net, Link.Address, Dir, Base);
  if (int Code = DosMakeDirectory(Dir); Code != DosOk) {
    Error = "cannot make the outbound " + Dir + ": " + DosErrorText(Code);
    return false;
  }
  const std::string Busy = Slashed(Dir) + Base + ".bsy";
  int Flag = -1;
  const int Taken = DosCreateNew(Busy, Flag);
  if (Taken == DosFileExists) {
    ++C.Busy;
    return false;
  }
  if (Taken != DosOk) {
    Error = "cannot take the busy flag " + Busy + ": " + DosErrorText(Taken);
    return false;
  }
  DosWrite(Flag, "quorvane\n", 9);
  DosClose(Flag);
  Index.LastBundle = std::max<uint64_t>(Index.LastBundle + 1, static_cast<uint64_t>(std::max<int64_t>(Now, 1)));
  const std::string Files = Absolute(Slashed(Net.Outbound) + BundleDir);
  const std::string Path = Slashed(Files) + BundleName(Net, Index.LastBundle);
  int Code = DosMakeDirectory(Files);
  if (Code == DosOk) Code = DosReplaceWith(Path, BundleBytes(Bundle));
  // "^": the mailer deletes the file once it is sent.
  if (Code == DosOk) Code = AppendFlowLine(Slashed(Dir) + Base + FlowExtension(Link.Kind), "^" + Path);
  DosDelete(Busy);
  if (Code != DosOk) {
    DosDelete(Path);
    Error = "cannot write the bundle for " + NetAddressText(Link.Address) + ": " + DosErrorText(Code);
    return false;
  }
  C.Exported += static_cast<int>(Bundle.Entries.size() + Bundle.Removals.size());
  Sent = Index.LastSeq;
  return true;
}

int Fail(const std::string& Text) {
  Say(Text);
  return 1;
}

std::string SummaryLine(const NetSettings& Net, const Counts& C, int Exit) {
  return "net board=" + NetAddressText(Net.Address) + " imported=" + std::to_string(C.Imported) +
         " exported=" + std::to_string(C.Exported) + " setaside=" + std::to_string(C.SetAside) +
         " removed=" + std::to_string(C.Removed) + " ignored=" + std::to_string(C.Ignored) +
         " busy=" + std::to_string(C.Busy) + " exit=" + std::to_string(Exit);
}

// The exchange under the wall's lock. The DOS code of a failure of the wall's files;
// Error says what failed.
int Failed(std::string& Error, const std::string& What, int Code) {
  Error = What + ": " + DosErrorText(Code);
  return Code;
}

int Exchange(const NetSettings& Net, Counts& C, std::string& Error) {
  WallEntries Table = {};
  int16_t Count = 0;
  if (int Code = ReadWallToReplace(Table, Count); Code != DosOk) return Failed(Error, "cannot read Wall.dat", Code);
  WallIndex Index;
  if (int Code = ReadWallIndex(Index, Error); Code != DosOk) return Failed(Error, "cannot read Wall.idx", Code);
  if (!Error.empty()) {
    Error += " (move it aside to give the entries new identities)";
    return DosInvalidNumber;
  }
  const std::string Before = WallIndexBytes(Index);
  const int64_t Now = UtcSeconds();
  ReconcileIndex(Index, Table, Count, Net, Now);

  std::vector<std::string> Names;
  if (int Code = DosListFiles(Net.Inbound, Names); Code != DosOk)
    return Failed(Error, "cannot read the inbound " + Net.Inbound, Code);
  std::vector<Inbound> Bundles;
  for (const std::string& Name : Names) {
    if (!EndsWithFolded(Name, BundleSuffix)) continue;  // the mailer's other files are not ours
    Inbound In{Name, {}};
    std::string Why;
    if (TakeBundle(Net, Name, Now, In.Bundle, Why)) Bundles.push_back(std::move(In));
    else SetAside(Net, Name, Why, C);
  }

  std::vector<Held> Wall;
  for (int16_t K = 0; K < Count; ++K) Wall.push_back({Table[K], Index.Entries[K]});
  Import(Net, Bundles, Wall, Index, C);
  Index.Entries.clear();
  Count = 0;
  for (const Held& H : Wall) {
    Table[Count++] = H.Entry;
    Index.Entries.push_back(H.Identity);
  }
  // The identities first, as a save writes them; then the wall; only then may what
  // arrived go.
  if (WallIndexBytes(Index) != Before) {
    if (int Code = ReplaceWallIndex(Index); Code != DosOk) return Failed(Error, "cannot write Wall.idx", Code);
    if (int Code = ReplaceWallFile(Table, Count); Code != DosOk) return Failed(Error, "cannot write Wall.dat", Code);
  }
  for (const Inbound& In : Bundles) DosDelete(Slashed(Net.Inbound) + In.Name);

  const std::string Imported = WallIndexBytes(Index);
  std::string LinkError;
  bool LinkFailed = false;
  for (const NetLink& Link : Net.Links)
    if (!ExportTo(Net, Link, Wall, Index, Now, C, LinkError) && !LinkError.empty()) {
      Say(LinkError);
      LinkFailed = true;
      LinkError.clear();
    }
  if (WallIndexBytes(Index) != Imported) {
    // Not written: the next exchange sends the same again, which the links take once.
    if (int Code = ReplaceWallIndex(Index); Code != DosOk) return Failed(Error, "cannot write Wall.idx", Code);
  }
  if (!LinkFailed) return DosOk;
  Error = "not every link got its bundle; the next exchange tries again";
  return DosWriteFault;
}
}  // namespace

int NetMain(const std::vector<std::string>& Args) {
  std::string Dir = ".";
  if (Args.size() > 1 || (Args.size() == 1 && Args[0].starts_with("-"))) {
    if (!Args.empty()) Say("unexpected '" + Args.back() + "'");
    std::fputs(Usage, stderr);
    return 2;
  }
  if (Args.size() == 1) Dir = Args[0];
  if (int Code = SetCurrentDir(Dir); Code != DosOk)
    return Fail("cannot use the directory " + Dir + ": " + DosErrorText(Code));
  NetSettings Net;
  std::string Error;
  switch (ReadNetSettings(Net, Error)) {
    case NetSettingsResult::NoFile:
      return Fail("there is no qvane.net in " + Dir + ": its wall is not shared");
    case NetSettingsResult::Invalid:
      return Fail(Error);
    case NetSettingsResult::Loaded:
      break;
  }
  Counts C;
  int Lock = -1;
  int Code = WallLock(true, Lock);
  if (Code == DosOk) {
    Code = Exchange(Net, C, Error);
    WallUnlock(Lock);
  } else {
    Failed(Error, "cannot lock the wall", Code);
  }
  const int Exit = Code != DosOk ? 1 : C.SetAside > 0 ? 3 : 0;
  if (Code != DosOk) Say(Error);
  const std::string Summary = SummaryLine(Net, C, Exit);
  std::printf("%s\n", Summary.c_str());
  VisitLogNote(Summary);
  FlushDeferredStandardError();
  return Exit;
}

/*
 * Ties the entries of Wall.dat to identities that other boards can recognise, and remembers which
 * entries are gone and how far each link has been served. All of it lives in a WallIndex, kept as
 * text lines in Wall.idx. An exchange reads the index, reconciles it with the table so that
 * Entries[K] belongs to row K, changes both and replaces the file. LastSeq links the parts: new
 * and gone records take the next number from it, and a link is due what lies above its sent mark.
 */
#include "wall/WallIndex.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/dos/DosFile.h"

namespace {
constexpr std::string_view Magic = "QUORVANE-WALL-INDEX 1";
// Far above what 20 entries, GoneMax gone ones and the links take.
constexpr std::size_t IndexMax = 1024 * 1024;


std::string Number(uint64_t Value) { return std::to_string(Value); }

int IndexPath(std::string& Path) { return DosSiblingPath("Wall.dat", "Wall.idx", Path); }
}  // namespace

// FNV-1a in 64 bits over the lines and the signature. The values are stored in Wall.idx, so any
// change here makes ReconcileIndex take the entries of an existing wall for new ones.
uint64_t EntryHash(const WallEntry& Entry) {
  uint64_t Hash = 0xCBF29CE484222325ull;
  auto Add = [&](std::string_view Text) {
    for (char C : Text) Hash = (Hash ^ static_cast<uint8_t>(C)) * 0x100000001B3ull;
    // The end mark keeps "ab", "c" apart from "a", "bc".
    Hash = (Hash ^ 0x0D) * 0x100000001B3ull;
  };
  for (const auto& Line : Entry.Lines) Add(Line.View());
  Add(Entry.Signature.View());
  return Hash;
}

std::string ForeignSignature(const std::string& Caller, const std::string& Board) {
  const std::string Tail = " @ " + Board;
  // The caller's name is cut, not the board's: a 10-byte tail leaves it SignatureMax - 10 bytes,
  // and a tail of SignatureMax or more leaves it none.
  return Caller.substr(0, SignatureMax - std::min(SignatureMax, Tail.size())) + Tail;
}

// Exchange compares this text before and after its work to decide whether to write, so equal
// indexes must give equal bytes.
std::string WallIndexBytes(const WallIndex& I) {
  std::string Out = std::string(Magic) + "\r\n";
  Out += "serial " + Number(I.LastSerial) + "\r\nseq " + Number(I.LastSeq) + "\r\nbundle " + Number(I.LastBundle) +
         "\r\n";
  for (const auto& [Link, Seq] : I.Sent) Out += "sent " + NetAddressText(Link) + " " + Number(Seq) + "\r\n";
  for (const EntryIdentity& E : I.Entries) {
    char Hash[20];
    std::snprintf(Hash, sizeof Hash, "%016llx", static_cast<unsigned long long>(E.Hash));
    Out += "entry " + std::string(Hash) + " " + NetAddressText(E.Id.Origin) + " " + Number(E.Id.Serial) + " " +
           Number(static_cast<uint64_t>(E.Utc)) + " " + Number(E.Seq) + " " + PathText(E.Path) + " " +
           EncodeText(E.Board) + " " + EncodeText(E.Caller) + "\r\n";
  }
  for (const GoneIdentity& G : I.Gone) {
    Out += "gone " + NetAddressText(G.Id.Origin) + " " + Number(G.Id.Serial) + " " + Number(G.Seq);
    // The two dashes bring a dropped line to the same seven fields as a removed one, which
    // ParseWallIndex insists on.
    Out += G.Removed ? " removed " + NetAddressText(G.By) + " " + PathText(G.Path) : std::string(" dropped - -");
    Out += "\r\n";
  }
  return Out;
}

// On failure the index keeps what was read up to the bad line, so it must not be used once Error
// is set.
bool ParseWallIndex(std::string_view Bytes, WallIndex& I, std::string& Error) {
  I = WallIndex{};
  int Line = 0;
  auto Fail = [&](const std::string& Why) {
    Error = "Wall.idx line " + std::to_string(Line) + ": " + Why;
    return false;
  };
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    ++Line;
    const std::size_t End = Bytes.find("\r\n", Pos);
    // The last line needs its end too, so a file cut off in mid-line is refused.
    if (End == std::string_view::npos) return Fail("no line end");
    const std::string_view Text = Bytes.substr(Pos, End - Pos);
    Pos = End + 2;
    if (Line == 1) {
      if (Text != Magic) return Fail("not a wall index of this version");
      continue;
    }
    const std::vector<std::string_view> F = SplitFields(Text);
    bool Ok = true;
    if (F[0] == "serial" || F[0] == "seq" || F[0] == "bundle") {
      uint64_t& Field = F[0] == "serial" ? I.LastSerial : F[0] == "seq" ? I.LastSeq : I.LastBundle;
      Ok = F.size() == 2 && (F[1] == "0" || ParseCount(F[1], Field));
    } else if (F[0] == "sent") {
      std::pair<NetAddress, uint64_t> S;
      Ok = F.size() == 3 && ParseNetAddress(F[1], S.first) && (F[2] == "0" || ParseCount(F[2], S.second));
      I.Sent.push_back(S);
    } else if (F[0] == "entry") {
      EntryIdentity E;
      uint64_t Utc = 0;
      // The field count comes first because the later tests index F. Conversion stops at the first
      // character that is no hex digit, so the end pointer shows whether all 16 were used.
      Ok = F.size() == 9 && F[1].size() == 16 &&
           std::from_chars(F[1].data(), F[1].data() + 16, E.Hash, 16).ptr == F[1].data() + 16 &&
           ParseNetAddress(F[2], E.Id.Origin) && ParseCount(F[3], E.Id.Serial) && ParseCount(F[4], Utc) &&
           ParseCount(F[5], E.Seq) && ParsePath(F[6], E.Path) && DecodeText(F[7], E.Board) &&
           DecodeText(F[8], E.Caller);
      E.Utc = static_cast<int64_t>(Utc);
      I.Entries.push_back(std::move(E));
    } else if (F[0] == "gone") {
      GoneIdentity G;
      Ok = F.size() == 7 && ParseNetAddress(F[1], G.Id.Origin) && ParseCount(F[2], G.Id.Serial) &&
           ParseCount(F[3], G.Seq);
      if (Ok && F[4] == "removed") {
        G.Removed = true;
        Ok = ParseNetAddress(F[5], G.By) && ParsePath(F[6], G.Path);
      } else {
        // Ok is tested first: a line with too few fields has no F[4] to read.
        Ok = Ok && F[4] == "dropped" && F[5] == "-" && F[6] == "-";
      }
      I.Gone.push_back(std::move(G));
    } else {
      Ok = false;
    }
    if (!Ok) return Fail("not a line this program writes");
  }
  if (Line == 0) return Fail("empty");
  return true;
}

// Failures come back two ways: a DOS code when the file cannot be read, or DosOk with Error set
// when its content is refused. A file that does not exist gives an empty index and no error.
int ReadWallIndex(WallIndex& Index, std::string& Error) {
  Index = WallIndex{};
  Error.clear();
  std::string Path;
  if (int Code = IndexPath(Path); Code != DosOk) return Code;
  int Handle = -1;
  const int Open = DosOpen(Path, DosAccess::Read, Handle);
  if (Open == DosFileNotFound) return DosOk;
  if (Open != DosOk) return Open;
  // One byte more than allowed, so that a file over the limit shows itself as Got > IndexMax.
  std::string Bytes(IndexMax + 1, '\0');
  std::size_t Got = 0;
  const int Code = DosRead(Handle, Bytes.data(), Bytes.size(), Got);
  DosClose(Handle);
  if (Code != DosOk) return Code;
  if (Got > IndexMax) {
    Error = "Wall.idx: larger than any this program writes";
    return DosOk;
  }
  Bytes.resize(Got);
  ParseWallIndex(Bytes, Index, Error);
  return DosOk;
}

int ReplaceWallIndex(const WallIndex& Index) {
  std::string Path;
  if (int Code = IndexPath(Path); Code != DosOk) return Code;
  return DosReplaceWith(Path, WallIndexBytes(Index));
}

const GoneIdentity* FindGone(const WallIndex& Index, const EntryId& Id) {
  for (const GoneIdentity& G : Index.Gone)
    if (G.Id == Id) return &G;
  return nullptr;
}

// Keeps one record per entry. A removal replacing a drop brings its own Seq: with a drop at 7, a
// removal at 12 and a link served up to 10, ExportTo still sends the removal. Beyond GoneMax the
// lowest Seq is forgotten, and Import would then take that entry again.
void NoteGone(WallIndex& Index, GoneIdentity Gone) {
  for (GoneIdentity& G : Index.Gone)
    if (G.Id == Gone.Id) {
      // A removal outranks a drop: it is still to be passed on.
      if (Gone.Removed && !G.Removed) G = std::move(Gone);
      return;
    }
  Index.Gone.push_back(std::move(Gone));
  if (Index.Gone.size() > GoneMax) {
    const auto Oldest = std::min_element(Index.Gone.begin(), Index.Gone.end(),
                                         [](const GoneIdentity& A, const GoneIdentity& B) { return A.Seq < B.Seq; });
    Index.Gone.erase(Oldest);
  }
}

// A link not seen before starts at 0, below any Seq handed out, so it gets the whole wall. The
// reference points into Index.Sent; do not keep it while another link is added.
uint64_t& SentTo(WallIndex& Index, const NetAddress& Link) {
  for (auto& [Address, Seq] : Index.Sent)
    if (Address == Link) return Seq;
  Index.Sent.emplace_back(Link, 0);
  return Index.Sent.back().second;
}

EntryIdentity NewLocalIdentity(WallIndex& Index, const WallEntry& Entry, const NetSettings& Net, int64_t Now) {
  EntryIdentity E;
  E.Hash = EntryHash(Entry);
  // The clock or the last serial plus one, whichever is higher, so serials rise even if the clock
  // is set back: after 5000, a clock at 4000 gives 5001. A time below 1 counts as 1, since a
  // negative one would turn huge in the cast.
  Index.LastSerial = std::max<uint64_t>(Index.LastSerial + 1, static_cast<uint64_t>(std::max<int64_t>(Now, 1)));
  E.Id = {Net.Address, Index.LastSerial};
  E.Utc = Now;
  E.Seq = ++Index.LastSeq;
  E.Board = Net.Name;
  E.Caller = Entry.Signature.Str();
  E.Path = {Net.Address};
  return E;
}

// Matches rows to old identities by hash, in order. Old A B C against table B C D keeps B and C,
// gives D a new local identity and notes A as dropped. Equal entries take successive records,
// because the search resumes after the last match; a row that moved ahead of its neighbour can
// cost that neighbour its identity.
void ReconcileIndex(WallIndex& Index, const WallEntries& Table, int16_t Count, const NetSettings& Net, int64_t Now) {
  std::vector<EntryIdentity> Old = std::move(Index.Entries);
  Index.Entries.clear();
  std::vector<bool> Used(Old.size(), false);
  std::size_t From = 0;
  for (int16_t K = 0; K < Count; ++K) {
    const uint64_t Hash = EntryHash(Table[K]);
    // A row without a match leaves From alone, so the rows after it can still find theirs.
    std::size_t Match = From;
    while (Match < Old.size() && Old[Match].Hash != Hash) ++Match;
    if (Match < Old.size()) {
      Used[Match] = true;
      Index.Entries.push_back(Old[Match]);
      From = Match + 1;
    } else {
      Index.Entries.push_back(NewLocalIdentity(Index, Table[K], Net, Now));
    }
  }
  for (std::size_t I = 0; I < Old.size(); ++I)
    if (!Used[I]) NoteGone(Index, {Old[I].Id, ++Index.LastSeq, false, {}, {}});
}

// Expects the index and the table in step, as ReconcileIndex leaves them. On a full wall the front
// identity makes room and is noted as dropped, so that Import does not take the entry back from a
// link.
void IndexedAppend(WallIndex& Index, WallEntries& Table, int16_t& Count, const WallEntry& Entry,
                   EntryIdentity Identity) {
  if (Count >= WallCapacity && !Index.Entries.empty()) {
    NoteGone(Index, {Index.Entries.front().Id, ++Index.LastSeq, false, {}, {}});
    Index.Entries.erase(Index.Entries.begin());
  }
  AppendEntry(Table, Count, Entry);
  Index.Entries.push_back(std::move(Identity));
}

/*
 * Writes a wall bundle as text and reads it back under strict rules. BundleBytes builds the lines
 * in order and closes them with an item count and a CRC-32 of everything before the end line.
 * ParseBundle walks the bytes through one Reader, which holds the position and the line number for
 * error messages, and recomputes the same checksum at the end line. The field helpers come in
 * pairs, EncodeText with DecodeText and PathText with ParsePath, so a change to one side needs the
 * matching change to the other.
 */
#include "wall/NetBundle.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "wall/WallStore.h"

namespace {
constexpr std::string_view Magic = "QUORVANE-WALL-BUNDLE 1";
constexpr char Hex[] = "0123456789ABCDEF";

// Blanks are escaped because SplitFields cuts at them, and '%' because it starts an escape. The
// parameter is unsigned so that bytes from 0x80 up compare as large values, not negative ones.
bool NeedsEscape(unsigned char C) { return C <= 0x20 || C >= 0x7F || C == '%'; }

// Lower-case digits give -1, so DecodeText refuses "%2f" and accepts "%2F".
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Reads at full 64-bit width first, then checks that the number fits T: for int64_t,
// 9223372036854775807 passes and one more is refused. Value is written only on success.
template <typename T>
bool ParseUnsigned(std::string_view Text, T& Value) {
  uint64_t Wide = 0;
  if (!ParseCount(Text, Wide) || Wide > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
  Value = static_cast<T>(Wide);
  return true;
}

struct Reader {
  std::string_view Bytes;
  std::size_t Pos = 0;
  int Number = 0;
  std::string& Error;

  bool Fail(const std::string& Why) {
    Error = "line " + std::to_string(Number) + ": " + Why;
    return false;
  }
  // Number goes up even when no line is found, so the error names the line that is absent. A lone
  // LF does not end a line, and the last line needs its CR LF too.
  bool Next(std::string_view& Line) {
    ++Number;
    const std::size_t End = Bytes.find("\r\n", Pos);
    if (End == std::string_view::npos) return Fail("the bundle ends without its end line");
    Line = Bytes.substr(Pos, End - Pos);
    Pos = End + 2;
    return true;
  }
  // A line "Key TEXT" whose text decodes and holds at most Max bytes.
  bool Text(std::string_view Key, std::size_t Max, std::string& Out) {
    std::string_view Line;
    if (!Next(Line)) return false;
    // The blank after the key is part of the match, so an empty text is still written as "line "
    // with the blank. substr shortens itself on a line that is too short, which then simply fails
    // to match.
    if (Line.substr(0, Key.size() + 1) != std::string(Key) + " ")
      return Fail("'" + std::string(Key) + "' expected");
    std::string Decoded;
    if (!DecodeText(Line.substr(Key.size() + 1), Decoded)) return Fail("a badly written text");
    // The limit counts decoded bytes, "%20" being one, and is checked before control bytes are
    // taken out. A text over Max is refused even if removing them would make it fit.
    if (Decoded.size() > Max) return Fail("a " + std::string(Key) + " longer than " + std::to_string(Max));
    Out = WithoutControlBytes(Decoded).Str();
    return true;
  }
};

// Serial 0 is refused: serials in a bundle start at 1.
bool ParseId(std::string_view Origin, std::string_view Serial, EntryId& Id) {
  return ParseNetAddress(Origin, Id.Origin) && ParseUnsigned(Serial, Id.Serial) && Id.Serial > 0;
}
}  // namespace

// "0" and "120" pass; "", "007", "+5", "12x" and numbers past 64 bits do not. Value may have been
// changed on failure ("12x" leaves 12), so use it only after true.
bool ParseCount(std::string_view Text, uint64_t& Value) {
  if (Text.empty() || (Text.size() > 1 && Text[0] == '0')) return false;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Ec == std::errc() && End == Text.data() + Text.size();
}

// The result has at least one field, even for an empty line, so callers may look at the first
// without a check. The fields are views into Line's bytes and must not outlive them.
std::vector<std::string_view> SplitFields(std::string_view Line) {
  std::vector<std::string_view> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Blank = Line.find(' ', Start);
    Parts.push_back(Line.substr(Start, Blank == std::string_view::npos ? std::string_view::npos : Blank - Start));
    if (Blank == std::string_view::npos) return Parts;
    Start = Blank + 1;
  }
}

// The common reflected CRC-32, taken a byte at a time through a table built on the first call.
// "123456789" gives CBF43926, a handy test after any change here.
uint32_t Crc32(std::string_view Bytes) {
  static const auto Table = [] {
    std::array<uint32_t, 256> T{};
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      T[I] = C;
    }
    return T;
  }();
  uint32_t Crc = 0xFFFFFFFFu;
  for (char B : Bytes) Crc = Table[(Crc ^ static_cast<uint8_t>(B)) & 0xFF] ^ (Crc >> 8);
  return Crc ^ 0xFFFFFFFFu;
}

// "50% off" becomes "50%25%20off".
std::string EncodeText(std::string_view Text) {
  std::string Out;
  for (char B : Text) {
    const auto C = static_cast<unsigned char>(B);
    if (NeedsEscape(C)) {
      Out += '%';
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    } else {
      Out += B;
    }
  }
  return Out;
}

bool DecodeText(std::string_view Token, std::string& Text) {
  Text.clear();
  for (std::size_t I = 0; I < Token.size(); ++I) {
    const auto C = static_cast<unsigned char>(Token[I]);
    if (C == '%') {
      // Both hex digits must lie inside the token: "%4" at its end is refused, while "%25" just
      // fits.
      if (I + 2 >= Token.size()) return false;
      const int High = HexValue(Token[I + 1]), Low = HexValue(Token[I + 2]);
      if (High < 0 || Low < 0) return false;
      const auto Byte = static_cast<unsigned char>(High * 16 + Low);
      if (!NeedsEscape(Byte)) return false;  // one way only to write each text
      Text += static_cast<char>(Byte);
      I += 2;
    } else if (NeedsEscape(C)) {
      return false;
    } else {
      Text += static_cast<char>(C);
    }
  }
  return true;
}

std::string PathText(const std::vector<NetAddress>& Path) {
  std::string Text;
  for (const NetAddress& A : Path) Text += (Text.empty() ? "" : ",") + NetAddressText(A);
  return Text;
}

// Success means at least one address, because an empty text fails as an address; ParseBundle
// relies on this when it takes the front and back of a path.
bool ParsePath(std::string_view Text, std::vector<NetAddress>& Path) {
  Path.clear();
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Text.find(',', Start);
    NetAddress A;
    if (!ParseNetAddress(Text.substr(Start, Comma == std::string_view::npos ? std::string_view::npos : Comma - Start), A))
      return false;
    // A board listed twice is refused, and so is an address after the first PathMax.
    if (std::find(Path.begin(), Path.end(), A) != Path.end() || Path.size() >= PathMax) return false;
    Path.push_back(A);
    if (Comma == std::string_view::npos) return true;
    Start = Comma + 1;
  }
}

std::string BundleBytes(const WallBundle& B) {
  std::string Out = std::string(Magic) + "\r\n";
  Out += "from " + NetAddressText(B.From) + "\r\n";
  Out += "to " + NetAddressText(B.To) + "\r\n";
  for (const NetEntry& E : B.Entries) {
    Out += "entry " + NetAddressText(E.Id.Origin) + " " + std::to_string(E.Id.Serial) + " " + std::to_string(E.Utc) +
           " " + PathText(E.Path) + "\r\n";
    Out += "board " + EncodeText(E.Board) + "\r\n";
    Out += "name " + EncodeText(E.Caller) + "\r\n";
    for (const std::string& Line : E.Lines) Out += "line " + EncodeText(Line) + "\r\n";
  }
  for (const NetRemoval& R : B.Removals)
    Out += "remove " + NetAddressText(R.Id.Origin) + " " + std::to_string(R.Id.Serial) + " " + NetAddressText(R.By) +
           " " + PathText(R.Path) + "\r\n";
  char Tail[16];
  // Padded to eight digits, since ParseBundle refuses a checksum of any other length. Out must be
  // complete up to here and must not yet hold the end line.
  std::snprintf(Tail, sizeof Tail, "%08x", Crc32(Out));
  Out += "end " + std::to_string(B.Entries.size() + B.Removals.size()) + " " + Tail + "\r\n";
  return Out;
}

// B is emptied first and filled as lines are read, so after a failure it may hold part of the
// bundle. Use it only when the result is true.
bool ParseBundle(std::string_view Bytes, WallBundle& B, std::string& Error) {
  B = WallBundle{};
  if (Bytes.size() > BundleMax) {
    Error = "larger than " + std::to_string(BundleMax / 1024) + " KiB";
    return false;
  }
  Reader R{Bytes, 0, 0, Error};
  std::string_view Line;
  if (!R.Next(Line)) return false;
  if (Line != Magic) {
    if (Line.starts_with("QUORVANE-WALL-BUNDLE ")) return R.Fail("a version this program does not know");
    return R.Fail("not a wall bundle");
  }
  if (!R.Next(Line)) return false;
  if (!Line.starts_with("from ") || !ParseNetAddress(Line.substr(5), B.From)) return R.Fail("'from ADDRESS' expected");
  if (!R.Next(Line)) return false;
  if (!Line.starts_with("to ") || !ParseNetAddress(Line.substr(3), B.To)) return R.Fail("'to ADDRESS' expected");
  for (;;) {
    // Kept before the line is read, so that at the end line the checksum covers just the bytes in
    // front of it, as BundleBytes computed it.
    const std::size_t LineStart = R.Pos;
    if (!R.Next(Line)) return false;
    const std::vector<std::string_view> F = SplitFields(Line);
    if (F[0] == "entry") {
      NetEntry E;
      if (F.size() != 5 || !ParseId(F[1], F[2], E.Id) || !ParseUnsigned(F[3], E.Utc) || !ParsePath(F[4], E.Path))
        return R.Fail("'entry ORIGIN SERIAL UTC PATH' expected");
      // On a bundle sent by the origin itself the path is a single address, which is both front
      // and back.
      if (E.Path.front() != E.Id.Origin || E.Path.back() != B.From)
        return R.Fail("the path does not run from the entry's origin to the sender");
      if (!R.Text("board", BoardNameMax, E.Board)) return false;
      if (E.Board.empty()) return R.Fail("an empty board name");
      if (!R.Text("name", SignatureMax, E.Caller)) return false;
      // All five lines must be there, even empty ones, so an entry takes eight lines of the file.
      for (std::string& Text : E.Lines)
        if (!R.Text("line", GraffitiLineMax, Text)) return false;
      B.Entries.push_back(std::move(E));
    } else if (F[0] == "remove") {
      NetRemoval Rm;
      if (F.size() != 5 || !ParseId(F[1], F[2], Rm.Id) || !ParseNetAddress(F[3], Rm.By) || !ParsePath(F[4], Rm.Path))
        return R.Fail("'remove ORIGIN SERIAL BY PATH' expected");
      if (Rm.Path.front() != Rm.By || Rm.Path.back() != B.From)
        return R.Fail("the path does not run from the board that removed it to the sender");
      B.Removals.push_back(std::move(Rm));
    } else if (F[0] == "end") {
      std::size_t Items = 0;
      uint32_t Crc = 0;
      // Eight hex digits cannot overflow 32 bits, so it is enough to check that the conversion
      // used all eight characters.
      if (F.size() != 3 || !ParseUnsigned(F[1], Items) || F[2].size() != 8 ||
          std::from_chars(F[2].data(), F[2].data() + 8, Crc, 16).ptr != F[2].data() + 8)
        return R.Fail("'end ITEMS CRC32' expected");
      if (Items != B.Entries.size() + B.Removals.size()) return R.Fail("the count of items does not match");
      if (Crc != Crc32(Bytes.substr(0, LineStart))) return R.Fail("the checksum does not match (damaged in transit)");
      // The checksum does not cover the end line or what follows it, so extra bytes are caught
      // here.
      if (R.Pos != Bytes.size()) return R.Fail("bytes after the end line");
      return true;
    } else {
      return R.Fail("'entry', 'remove' or 'end' expected");
    }
    // Checked after each item, so reading stops at the first one past the limit, not at the end
    // line.
    if (B.Entries.size() + B.Removals.size() > BundleItemsMax)
      return R.Fail("more than " + std::to_string(BundleItemsMax) + " items");
  }
}

#include "door/TextFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/dos/DosFile.h"

namespace {
constexpr std::size_t ChunkBytes = 16384;
constexpr uint8_t EndOfFileMark = 0x1A;
constexpr char Cr = '\r';
constexpr char Lf = '\n';
// The integer rule takes at most this many bytes of a run.
constexpr std::size_t IntegerRunMax = 32;

// Makes sure a byte is buffered unless the file is used up; false at its end. The
// 0x1A mark is cut off when its chunk arrives, so nothing behind it is ever seen.
bool Fill(TextFile& File) {
  if (File.Pos < File.Buffer.size()) return true;
  if (File.DeviceEnd || !File.IsOpen || File.Error != 0) return false;
  File.Buffer.resize(ChunkBytes);
  File.Pos = 0;
  std::size_t Got = 0;
  const int Code = DosRead(File.Handle, File.Buffer.data(), ChunkBytes, Got);
  File.Buffer.resize(Got);
  if (Code != 0) {
    File.Error = Code;
    File.DeviceEnd = true;
    File.Buffer.clear();
    return false;
  }
  if (Got < ChunkBytes) File.DeviceEnd = true;
  if (const void* Mark = std::memchr(File.Buffer.data(), EndOfFileMark, Got)) {
    File.Buffer.resize(static_cast<std::size_t>(static_cast<const char*>(Mark) - File.Buffer.data()));
    File.DeviceEnd = true;
  }
  return File.Pos < File.Buffer.size();
}

// Passes over the line end at the read position: CR, CR LF or a lone LF.
void EatLineEnd(TextFile& File) {
  if (!Fill(File)) return;
  const char C = File.Buffer[File.Pos];
  if (C == Lf) {
    ++File.Pos;
  } else if (C == Cr) {
    ++File.Pos;
    if (Fill(File) && File.Buffer[File.Pos] == Lf) ++File.Pos;
  }
}

// The length of the text before the first CR or LF of Text, Text.size() when none.
// The search goes in blocks so that a file with CR line ends only does not search the
// whole rest of its buffer for an LF on every line.
std::size_t TextBeforeLineEnd(std::string_view Text) {
  constexpr std::size_t Block = 512;
  for (std::size_t At = 0; At < Text.size(); At += Block) {
    const char* const From = Text.data() + At;
    const std::size_t Size = std::min(Block, Text.size() - At);
    const auto* FoundLf = static_cast<const char*>(std::memchr(From, Lf, Size));
    const std::size_t BeforeLf = FoundLf != nullptr ? static_cast<std::size_t>(FoundLf - From) : Size;
    if (const auto* FoundCr = static_cast<const char*>(std::memchr(From, Cr, BeforeLf)))
      return At + static_cast<std::size_t>(FoundCr - From);
    if (FoundLf != nullptr) return At + BeforeLf;
  }
  return Text.size();
}

// Moves to the next line end, appending up to Room bytes of the text passed to Text.
void ScanLine(TextFile& File, Str255* Text, std::size_t Room) {
  while (Fill(File)) {
    const std::string_view Left = std::string_view(File.Buffer).substr(File.Pos);
    const std::size_t N = TextBeforeLineEnd(Left);
    if (Text != nullptr && Text->Length() < Room) *Text += Left.substr(0, std::min(N, Room - Text->Length()));
    File.Pos += N;
    if (N < Left.size()) return;
  }
}
}  // namespace

int TextOpen(TextFile& File, const std::string& Name) {
  File = TextFile{};
  File.Name = Name;
  int Handle = -1;
  const int Code = DosOpen(Name, DosAccess::Read, Handle);
  if (Code != 0) return Code;
  File.Handle = Handle;
  File.IsOpen = true;
  return 0;
}

// After an error nothing more is read, so a loop until the end ends too.
bool TextEof(TextFile& File) { return File.Error != 0 || !Fill(File); }

Str255 TextReadLine(TextFile& File, std::size_t MaxLength) {
  Str255 Text;
  if (File.Error != 0) return Text;
  ScanLine(File, &Text, std::min<std::size_t>(MaxLength, 255));
  EatLineEnd(File);
  return Text;
}

int32_t TextReadInteger(TextFile& File) {
  if (File.Error != 0) return 0;
  while (Fill(File) && static_cast<uint8_t>(File.Buffer[File.Pos]) <= 0x20) ++File.Pos;
  std::string Run;
  while (Run.size() < IntegerRunMax && Fill(File) && static_cast<uint8_t>(File.Buffer[File.Pos]) > 0x20)
    Run.push_back(File.Buffer[File.Pos++]);
  int32_t Value = 0;
  if (!Run.empty() && !ParseInteger(Run, Value)) {
    // A device error met while scanning came first and is the one kept.
    if (File.Error == 0) File.Error = DosInvalidNumber;
    return 0;
  }
  if (File.Error != 0) return 0;
  TextSkipLine(File);
  return Value;
}

void TextSkipLine(TextFile& File) {
  if (File.Error != 0) return;
  ScanLine(File, nullptr, 0);
  EatLineEnd(File);
}

int TextError(const TextFile& File) { return File.Error; }

int TextClose(TextFile& File) {
  if (!File.IsOpen) return DosInvalidHandle;
  const int Code = DosClose(File.Handle);
  File.IsOpen = false;
  File.Handle = -1;
  File.Buffer.clear();
  File.Pos = 0;
  File.DeviceEnd = true;
  return Code;
}

// SPDX-License-Identifier: MIT
// The visit log's line from a caller's name, a line name and an end's detail of any
// bytes: the line holds no control byte (so no line end or escape sequence reaches the
// log or a terminal showing it), is valid UTF-8, and each quoted field reads back as
// the bytes it was made from.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Scratch.h"
#include "platform/dos/Visit.h"
#include "platform/text/Cp437.h"

namespace {
// The quoted field Key="..." at At (the fields are read in their order, so a quote in
// a name cannot be taken for the next field), unescaped and decoded back to code page
// 437; At moves past it. False when it is not there or does not decode.
bool ReadBack(const std::string& Line, std::size_t& At, const std::string& Key, std::string& Out) {
  const std::size_t Start = Line.find(" " + Key + "=\"", At);
  if (Start == std::string::npos) return false;
  std::size_t I = Start + Key.size() + 3;
  Out.clear();
  for (; I < Line.size() && Line[I] != '"'; ++I) {
    if (Line[I] == '\\') ++I;
    if (I >= Line.size()) return false;
    const unsigned char Lead = static_cast<unsigned char>(Line[I]);
    const int Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 0;
    if (Length == 0 || I + Length > Line.size()) return false;
    char32_t Code = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
    for (int K = 1; K < Length; ++K) Code = Code << 6 | (static_cast<unsigned char>(Line[I + K]) & 0x3F);
    I += static_cast<std::size_t>(Length - 1);
    // The blank shown for 0x00 reads back as 0x20: the one glyph two bytes share.
    const int Byte = UnicodeToCp437(Code);
    if (Byte < 0) return false;
    Out += static_cast<char>(Byte);
  }
  At = I;
  return I < Line.size();
}

std::string Shown(std::string Text) {
  for (char& C : Text)
    if (C == '\0') C = ' ';
  return Text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  VisitRecord Record;
  Record.CallerKnown = In.ConsumeBool();
  Record.Node = In.ConsumeIntegral<int>();
  Record.Minutes = In.ConsumeIntegral<int>();
  Record.EntriesAdded = In.ConsumeIntegralInRange(0, 100);
  Record.EntriesSaved = In.ConsumeIntegralInRange(0, 100);
  Record.Caller = In.ConsumeRandomLengthString(300);
  const std::string LineName = In.ConsumeRandomLengthString(300);
  ProgramEnd End{In.ConsumeIntegralInRange(0, 255), static_cast<EndReason>(In.ConsumeIntegralInRange(0, 9)),
                 In.ConsumeRemainingBytesAsString()};
  const std::string Line = VisitLogLine(Record, End, LineName);
  for (const char C : Line) Require(static_cast<unsigned char>(C) >= 0x20 && C != 0x7F, "no control byte");
  std::string Back;
  std::size_t At = 0;
  Require(ReadBack(Line, At, "caller", Back) && Back == Shown(Record.Caller), "the caller's name reads back");
  Require(ReadBack(Line, At, "line", Back) && Back == Shown(Record.CallerKnown ? LineName : std::string()),
          "the line's name reads back");
  Require(ReadBack(Line, At, "end", Back) && At + 1 == Line.size(), "the end reads back, last");
  return 0;
}

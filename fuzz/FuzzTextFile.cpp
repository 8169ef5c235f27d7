// SPDX-License-Identifier: MIT
// The one text reader and the integer rule: reads driven by the input over a file
// that is the rest of the input. A line never holds a line end or 0x1A and is never
// longer than asked; after the first error every read gives nothing; an integer the
// rule accepts reads back the same from its decimal form.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "Scratch.h"
#include "door/TextFile.h"
#include "door/Types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  EnterScratch();
  FuzzedDataProvider In(Data, Size);

  const std::string Run = In.ConsumeRandomLengthString(48);
  int32_t Value = 0;
  if (ParseInteger(Run, Value)) {
    int32_t Again = 0;
    Require(ParseInteger(std::to_string(Value), Again) && Again == Value, "integer reads back");
    Require(TextToNumber(Run) == Value, "text to number agrees with the rule");
    Require(TextToNumber("   " + Run) == Value, "leading blanks are passed over");
  }

  const std::string Ops = In.ConsumeBytesAsString(In.ConsumeIntegralInRange<std::size_t>(0, 64));
  WriteScratch("text.txt", In.ConsumeRemainingBytesAsString());
  TextFile File;
  Require(TextOpen(File, "text.txt") == 0, "open");
  for (unsigned char Op : Ops) {
    const bool HadError = TextError(File) != 0;
    switch (Op % 4) {
      case 0: {
        const std::size_t Max = Op / 4 * 4 + 3;
        const Str255 Line = TextReadLine(File, Max);
        Require(Line.Length() <= Max && Line.Length() <= 255, "line within its length");
        Require(std::memchr(Line.View().data(), '\r', Line.Length()) == nullptr &&
                    std::memchr(Line.View().data(), '\n', Line.Length()) == nullptr &&
                    std::memchr(Line.View().data(), 0x1A, Line.Length()) == nullptr,
                "no line end or end mark in a line");
        Require(!HadError || Line.Empty(), "nothing read after an error");
        break;
      }
      case 1: {
        const int32_t N = TextReadInteger(File);
        Require(!HadError || N == 0, "no integer after an error");
        Require(TextError(File) == 0 || N == 0, "a failed integer is 0");
        break;
      }
      case 2: TextSkipLine(File); break;
      case 3: TextEof(File); break;
    }
    Require(!HadError || TextError(File) != 0, "the error sticks");
    Require(TextError(File) == 0 || TextEof(File), "an error ends the file");
  }
  TextClose(File);
  return 0;
}

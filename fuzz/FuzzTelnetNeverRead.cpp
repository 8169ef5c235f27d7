// SPDX-License-Identifier: MIT
// A telnet caller who never reads: whatever the caller sends (negotiation of any option
// over and over, subnegotiations, other commands, data) while the line takes nothing
// from the door, what the telnet filter holds for the caller stays bounded. Now and
// then the caller reads everything: what comes out since the last time is at most the
// door's output it took, escaped, and one command a side of each option (the latest
// answer each), plus the filter's own requests.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Scratch.h"
#include "platform/line/LineFilter.h"
#include "support/MemoryLine.h"

namespace {
// One three-byte command for each side of each of the 256 options, and the terminal-type
// request (IAC SB TTYPE SEND IAC SE) with the offers the filter makes at the start.
constexpr std::size_t AnswersBound = 2 * 256 * 3 + 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  MemoryLine Inner;
  Inner.TransmitRoom = 0;
  CallerLine Line = TelnetLineWrap(MemoryLineSeam(Inner));
  std::size_t Taken = 0, SentBefore = 0;
  std::vector<uint8_t> Buffer(4096);
  const auto Drained = [&] {
    Inner.TransmitRoom = -1;
    Line.Flush(Line.Ctx);
    const std::size_t Out = Inner.Sent.size() - SentBefore;
    Require(Out <= 2 * Taken + AnswersBound, "what the filter held for a caller who did not read is bounded");
    SentBefore = Inner.Sent.size();
    Taken = 0;
    Inner.TransmitRoom = 0;
  };
  while (In.remaining_bytes() > 0) {
    switch (In.ConsumeIntegralInRange(0, 9)) {
      case 0: {
        // Negotiation repeated many times over: the flood that once grew without bound.
        const std::string Command = In.ConsumeBytesAsString(3);
        const int Times = In.ConsumeIntegralInRange(1, 2000);
        for (int I = 0; I < Times; ++I) Inner.Incoming += Command;
        break;
      }
      case 1:
      case 2:
      case 3:
        Inner.Incoming += In.ConsumeRandomLengthString(600);
        break;
      case 4:
      case 5:
      case 6: {
        // The door reads its keys; the filter answers what it has read.
        const std::size_t Max = In.ConsumeIntegralInRange<std::size_t>(1, Buffer.size());
        Line.Receive(Line.Ctx, Buffer.data(), Max);
        break;
      }
      case 7: {
        const std::string Out = In.ConsumeRandomLengthString(300);
        Taken += Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Out.data()), Out.size());
        break;
      }
      case 8:
        Line.Flush(Line.Ctx);
        break;
      case 9:
        Drained();
        break;
    }
  }
  // Everything the caller sent is read by the door before the caller reads at last.
  while (!Inner.Incoming.empty() && Line.Receive(Line.Ctx, Buffer.data(), Buffer.size()) > 0) {
  }
  Drained();
  Line.Close(Line.Ctx);
  return 0;
}

// SPDX-License-Identifier: MIT
// The line filters (telnet, UTF-8, Enter, XON/XOFF) stacked as the door stacks them
// for a telnet caller with a UTF-8 terminal, over an in-memory line that delivers the caller's bytes
// in pieces of the sizes the input chooses and takes the door's output with stalls. A filter never
// hands over more than asked, never produces more input than arrived, and holds no
// more output than it was given (plus its answers to the caller's negotiation).
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Scratch.h"
#include "platform/line/LineFilter.h"
#include "support/MemoryLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  MemoryLine Inner;
  CallerLine Line = StackLineFilters(MemoryLineSeam(Inner), true, Utf8Choice::Always);
  std::size_t Delivered = 0, Received = 0, Offered = 0;
  std::vector<uint8_t> Buffer(1024);
  while (In.remaining_bytes() > 0) {
    switch (In.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::string Piece = In.ConsumeRandomLengthString(300);
        Inner.Incoming += Piece;
        Delivered += Piece.size();
        break;
      }
      case 1: {
        const std::size_t Max = In.ConsumeIntegralInRange<std::size_t>(1, Buffer.size());
        const std::size_t Got = Line.Receive(Line.Ctx, Buffer.data(), Max);
        Require(Got <= Max, "never more than asked");
        Received += Got;
        Require(Received <= Delivered, "no more input than arrived");
        break;
      }
      case 2: {
        Inner.TransmitRoom = In.ConsumeBool() ? -1 : In.ConsumeIntegralInRange<long>(0, 64);
        const std::string Out = In.ConsumeRandomLengthString(300);
        const std::size_t Taken =
            Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Out.data()), Out.size());
        Require(Taken <= Out.size(), "never takes more than offered");
        Offered += Taken;
        break;
      }
      case 3:
        Inner.TransmitRoom = -1;
        Line.Flush(Line.Ctx);
        break;
    }
    // A byte of output becomes at most three of UTF-8, each doubled at most by telnet;
    // the answers to negotiation are at most one command per command that came in.
    Require(Inner.Sent.size() <= 6 * Offered + Delivered + 64, "output bounded by what was given");
  }
  Line.Close(Line.Ctx);
  return 0;
}

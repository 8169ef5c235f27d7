// SPDX-License-Identifier: MIT
// The line filters (telnet, UTF-8, Enter, XON/XOFF) stacked as the door stacks them
// for a telnet caller with a UTF-8 terminal, over an in-memory line that delivers the caller's bytes
// in pieces of the sizes the input chooses and takes the door's output with stalls. A filter never
// hands over more than asked, never produces more input than arrived, and holds no
// more output than it was given (plus its answers to the caller's negotiation). The
// stack's way around the filters changes nothing: the same filters put together by hand
// and given the same calls receive the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Scratch.h"
#include "platform/line/LineFilter.h"
#include "support/MemoryLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  MemoryLine Inner, PlainInner;
  CallerLine Line = StackLineFilters(MemoryLineSeam(Inner), true, Utf8Choice::Always);
  CallerLine Plain = FlowLineWrap(EnterLineWrap(Utf8LineWrap(TelnetLineWrap(MemoryLineSeam(PlainInner)))));
  std::size_t Delivered = 0, Received = 0, Offered = 0;
  std::vector<uint8_t> Buffer(1024);
  std::string Got, PlainGot;
  const auto Take = [&Buffer](CallerLine& From, std::size_t Max, std::string& Into) {
    const std::size_t N = From.Receive(From.Ctx, Buffer.data(), Max);
    Into.append(reinterpret_cast<const char*>(Buffer.data()), N);
    return N;
  };
  while (In.remaining_bytes() > 0) {
    switch (In.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::string Piece = In.ConsumeRandomLengthString(300);
        Inner.Incoming += Piece;
        PlainInner.Incoming += Piece;
        Delivered += Piece.size();
        break;
      }
      case 1: {
        const std::size_t Max = In.ConsumeIntegralInRange<std::size_t>(1, Buffer.size());
        const std::size_t N = Take(Line, Max, Got);
        Require(N <= Max, "never more than asked");
        Received += N;
        Require(Received <= Delivered, "no more input than arrived");
        Take(Plain, Max, PlainGot);
        break;
      }
      case 2: {
        Inner.TransmitRoom = PlainInner.TransmitRoom = In.ConsumeBool() ? -1 : In.ConsumeIntegralInRange<long>(0, 64);
        const std::string Out = In.ConsumeRandomLengthString(300);
        const std::size_t Taken =
            Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Out.data()), Out.size());
        Require(Taken <= Out.size(), "never takes more than offered");
        Offered += Taken;
        Plain.Transmit(Plain.Ctx, reinterpret_cast<const uint8_t*>(Out.data()), Out.size());
        break;
      }
      case 3:
        Inner.TransmitRoom = PlainInner.TransmitRoom = -1;
        Line.Flush(Line.Ctx);
        Plain.Flush(Plain.Ctx);
        break;
    }
    // A byte of output becomes at most three of UTF-8, each doubled at most by telnet;
    // the answers to negotiation are at most one command per command that came in.
    Require(Inner.Sent.size() <= 6 * Offered + Delivered + 64, "output bounded by what was given");
  }
  // Whatever is left, announced as a line announces its input.
  CallerLineInputArrived();
  while (Take(Line, Buffer.size(), Got) > 0) {
  }
  while (Take(Plain, Buffer.size(), PlainGot) > 0) {
  }
  Require(Got == PlainGot, "the same bytes as through the filters alone");
  Line.Close(Line.Ctx);
  Plain.Close(Plain.Ctx);
  return 0;
}

// SPDX-License-Identifier: MIT
// The filters of a line, and the way around them for bytes none of them would change.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "platform/line/LineFilter.h"

namespace {
// Most a read that goes around the filters takes from the line at once.
constexpr std::size_t DirectReadMax = 256;
constexpr uint8_t Iac = 255;  // telnet's command byte

struct FilterStack {
  CallerLine Base;
  CallerLine Top;  // the filters, outermost first; the innermost reads Base through Replay
  FilterShortcut Shortcuts[4];  // innermost first
  int Count = 0;
  // What the filters said of themselves, until the stack next lets one of them act.
  FilterPassage Passage;
  bool PassageKnown = false;
  // How output is looked through for the bytes the filters must see: a page of output
  // goes this way too, so the usual sets are searched a word or more at a time.
  enum class Scan : uint8_t { Nothing, OnlyIac, HighHalf, Bytewise } OutScan = Scan::Bytewise;
  // Bytes a direct read took from Base that some filter has to see: the innermost
  // filter reads them before anything else Base has.
  uint8_t Replay[DirectReadMax] = {};
  std::size_t ReplayHead = 0;
  std::size_t ReplayCount = 0;
};

FilterStack& Of(void* Ctx) { return *static_cast<FilterStack*>(Ctx); }

// Base as the innermost filter sees it: the bytes put back first, and in the same read
// what Base has behind them, so that the filter reads what it would have read from Base
// in one piece (a filter may answer a whole read at once: telnet's replies to it).
CallerLine ReplayLine(FilterStack& S) {
  CallerLine Line;
  Line.Ctx = &S;
  Line.Receive = [](void* Ctx, uint8_t* Buffer, std::size_t Max) -> std::size_t {
    FilterStack& T = Of(Ctx);
    if (T.ReplayCount == 0) return T.Base.Receive(T.Base.Ctx, Buffer, Max);
    std::size_t N = std::min(Max, T.ReplayCount);
    std::memcpy(Buffer, T.Replay + T.ReplayHead, N);
    T.ReplayHead += N;
    T.ReplayCount -= N;
    if (N < Max) N += T.Base.Receive(T.Base.Ctx, Buffer + N, Max - N);
    return N;
  };
  Line.InputPending = [](void* Ctx) {
    const FilterStack& T = Of(Ctx);
    return T.ReplayCount > 0 || CallerLineInputPending(T.Base);
  };
  Line.Transmit = [](void* Ctx, const uint8_t* Buffer, std::size_t Count) {
    return Of(Ctx).Base.Transmit(Of(Ctx).Base.Ctx, Buffer, Count);
  };
  Line.Flush = [](void* Ctx) { Of(Ctx).Base.Flush(Of(Ctx).Base.Ctx); };
  Line.SetModemControl = [](void* Ctx, bool Dtr, bool Rts) { Of(Ctx).Base.SetModemControl(Of(Ctx).Base.Ctx, Dtr, Rts); };
  Line.SetLineFormat = [](void* Ctx, uint16_t Divisor, uint8_t Lcr) {
    Of(Ctx).Base.SetLineFormat(Of(Ctx).Base.Ctx, Divisor, Lcr);
  };
  Line.ModemStatus = [](void* Ctx) { return Of(Ctx).Base.ModemStatus(Of(Ctx).Base.Ctx); };
  Line.Close = [](void* Ctx) { Of(Ctx).Base.Close(Of(Ctx).Base.Ctx); };
  Line.AnnouncesInput = S.Base.AnnouncesInput;
  Line.AnnouncesModemStatus = S.Base.AnnouncesModemStatus;
  return Line;
}

// Asks the filters again; apart from PassageOf, which is asked several times a key.
[[gnu::noinline]] void Describe(FilterStack& S) {
  S.Passage = FilterPassage{};
  for (int I = 0; I < S.Count; ++I) S.Shortcuts[I].Describe(S.Shortcuts[I].Ctx, S.Passage);
  S.PassageKnown = true;
  const std::bitset<256>& Out = S.Passage.OutSpecial;
  const std::bitset<256> Low = (Out << 128) >> 128;  // the bytes below 0x80
  if (Out.none())
    S.OutScan = FilterStack::Scan::Nothing;
  else if (Out.count() == 1 && Out[Iac])
    S.OutScan = FilterStack::Scan::OnlyIac;
  else if (Low.none())
    S.OutScan = FilterStack::Scan::HighHalf;
  else
    S.OutScan = FilterStack::Scan::Bytewise;
}

const FilterPassage& PassageOf(FilterStack& S) {
  if (!S.PassageKnown) Describe(S);
  return S.Passage;
}

// The filters are about to act: what they said of themselves may change.
CallerLine& Filters(FilterStack& S) {
  S.PassageKnown = false;
  return S.Top;
}

// What the filters' InputPending would answer, without asking each of them in turn.
bool InputWaiting(FilterStack& S) {
  return S.ReplayCount > 0 || PassageOf(S).HoldsInput || CallerLineInputPending(S.Base);
}

// How many bytes from the start of Bytes are outside Special.
std::size_t PlainRun(const std::bitset<256>& Special, const uint8_t* Bytes, std::size_t Count) {
  std::size_t I = 0;
  while (I < Count && !Special[Bytes[I]]) ++I;
  return I;
}

// The same for output, as the stack's scan for it says.
std::size_t PlainOutput(const FilterStack& S, const uint8_t* Bytes, std::size_t Count) {
  if (Count == 1) return !S.Passage.OutSpecial[Bytes[0]];  // an echo: looked up at once
  switch (S.OutScan) {
    case FilterStack::Scan::Nothing: return Count;
    case FilterStack::Scan::OnlyIac: {
      if (Count < 16) break;  // short output: a call costs more than the look
      const void* At = std::memchr(Bytes, Iac, Count);
      return At == nullptr ? Count : static_cast<std::size_t>(static_cast<const uint8_t*>(At) - Bytes);
    }
    case FilterStack::Scan::HighHalf: {
      // Eight bytes at a time past ASCII; a high byte is looked up.
      constexpr uint64_t Highs = 0x8080808080808080;
      std::size_t N = 0;
      for (;;) {
        for (uint64_t Word; N + 8 <= Count; N += 8) {
          std::memcpy(&Word, Bytes + N, 8);
          if ((Word & Highs) != 0) break;
        }
        while (N < Count && Bytes[N] < 0x80) ++N;
        if (N == Count || S.Passage.OutSpecial[Bytes[N]]) return N;
        ++N;
      }
    }
    case FilterStack::Scan::Bytewise: break;
  }
  return PlainRun(S.Passage.OutSpecial, Bytes, Count);
}

// The filters' own read.
[[gnu::noinline]] std::size_t ReceiveThroughFilters(FilterStack& S, uint8_t* Buffer, std::size_t Max) {
  CallerLine& Top = Filters(S);
  return Top.Receive(Top.Ctx, Buffer, Max);
}

// What a read straight from Base took: the bytes every filter would pass are kept as
// they are; from the first one any filter has to see on, they go back for the filters
// to read.
[[gnu::noinline]] std::size_t KeepPlainBytes(FilterStack& S, uint8_t* Buffer, std::size_t Max, std::size_t Got) {
  const std::size_t Plain = PlainRun(S.Passage.InSpecial, Buffer, Got);
  if (Plain < Got) {
    std::memcpy(S.Replay, Buffer + Plain, Got - Plain);
    S.ReplayHead = 0;
    S.ReplayCount = Got - Plain;
  }
  if (Plain > 0 || Got == 0) return Plain;
  return ReceiveThroughFilters(S, Buffer, Max);
}

std::size_t StackReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  FilterStack& S = Of(Ctx);
  if (S.ReplayCount != 0 || Max == 0 || !PassageOf(S).InClear) return ReceiveThroughFilters(S, Buffer, Max);
  // No filter holds input either: nothing in Base is nothing at all.
  const std::size_t Got = S.Base.Receive(S.Base.Ctx, Buffer, std::min(Max, DirectReadMax));
  if (Got == 1 && !S.Passage.InSpecial[Buffer[0]]) return 1;  // a key: kept at once
  return KeepPlainBytes(S, Buffer, Max, Got);
}

// Output with some byte a filter must see, from Plain on.
[[gnu::noinline]] std::size_t TransmitThroughFilters(FilterStack& S, const uint8_t* Buffer, std::size_t Count,
                                                     std::size_t Plain) {
  if (Plain > 0) {
    const std::size_t Taken = S.Base.Transmit(S.Base.Ctx, Buffer, Plain);
    if (Taken < Plain) return Taken;
  }
  CallerLine& Top = Filters(S);
  return Plain + Top.Transmit(Top.Ctx, Buffer + Plain, Count - Plain);
}

std::size_t StackTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  FilterStack& S = Of(Ctx);
  const FilterPassage& P = PassageOf(S);
  std::size_t Plain = 0;
  if (P.OutClear && !(P.OutputAfterInput && InputWaiting(S))) {
    Plain = PlainOutput(S, Buffer, Count);
    if (Plain == Count && Plain > 0) return S.Base.Transmit(S.Base.Ctx, Buffer, Count);
  }
  return TransmitThroughFilters(S, Buffer, Count, Plain);
}

void StackFlush(void* Ctx) {
  FilterStack& S = Of(Ctx);
  if (!PassageOf(S).HoldsOutput) {
    S.Base.Flush(S.Base.Ctx);
    return;
  }
  CallerLine& Top = Filters(S);
  Top.Flush(Top.Ctx);
}
}  // namespace

CallerLine StackLineFilters(const CallerLine& Base, bool Telnet, Utf8Choice Utf8) {
  FilterStack* S = new FilterStack;
  S->Base = Base;
  const CallerLine Replay = ReplayLine(*S);
  CallerLine Line = Replay;
  if (Telnet) {
    Line = TelnetLineWrap(Line);
    S->Shortcuts[S->Count++] = TelnetShortcut(Line);
  }
  if (Utf8 == Utf8Choice::Always)
    Line = Utf8LineWrap(Line);
  else if (Utf8 == Utf8Choice::ByTerminalType && Telnet)
    Line = Utf8ByTerminalTypeWrap(Line);
  else
    Line = Cp437LineWrap(Line);
  S->Shortcuts[S->Count++] = Utf8Shortcut(Line);
  Line = EnterLineWrap(Line);
  S->Shortcuts[S->Count++] = EnterShortcut(Line);
  Line = FlowLineWrap(Line);
  S->Shortcuts[S->Count++] = FlowShortcut(Line);
  S->Top = Line;

  CallerLine Stack = Line;  // what it announces as the filters pass it
  Stack.Ctx = S;
  Stack.Receive = StackReceive;
  Stack.InputPending = [](void* Ctx) { return InputWaiting(Of(Ctx)); };
  Stack.Transmit = StackTransmit;
  Stack.Flush = StackFlush;
  // Both have the stack as their context and hand these straight to Base.
  Stack.SetModemControl = Replay.SetModemControl;
  Stack.SetLineFormat = Replay.SetLineFormat;
  Stack.ModemStatus = Replay.ModemStatus;
  Stack.Close = [](void* Ctx) {
    FilterStack* T = &Of(Ctx);
    T->Top.Close(T->Top.Ctx);
    delete T;
  };
  return Stack;
}

void StackLineRelease(const CallerLine& Stack) { FlowLineRelease(Filters(Of(Stack.Ctx))); }

// XON/XOFF at the line, as a modem or a terminal server acts on them: the caller's XOFF
// holds output as soon as it has arrived, also while the keys typed before it still wait
// for the door (a full receive ring takes nothing more from the UART, so the driver
// would hear the XOFF only after them). XON, or any other byte, lets output go again,
// the rule the driver keeps. The two bytes are taken out of the input, as the driver
// would take them out of the ring.
#include <algorithm>
#include <cstring>

#include "platform/line/LineFilter.h"

namespace {
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

struct FlowFilter {
  CallerLine Inner;
  FilterOutput Out;  // stays empty: output passes straight through or is held
  // Keys read ahead to find flow-control bytes behind them; one more than the room,
  // so that a held line always reads the byte after its XOFF.
  uint8_t Ahead[FlowReadAhead + 1] = {};
  std::size_t Head = 0;
  std::size_t Count = 0;
  bool Held = false;
  bool Released = false;  // the door is done: nothing is held any more
  // The inner line announces its input and last answered nothing (at this count of
  // announcements): it has nothing until it announces more.
  bool FoundNothing = false;
  uint64_t AnnouncementsSeen = 0;
  bool HoldsInput() const { return Count > 0; }
};

// Takes in what the inner line has, as far as there is room, acting on XON and XOFF.
void ReadAhead(FlowFilter& F) {
  for (;;) {
    // While held there is room for one more: a key ends the hold, and more flow bytes
    // take no room.
    const std::size_t Room = F.Held ? FlowReadAhead + 1 : FlowReadAhead;
    if (F.Head + F.Count >= Room && F.Head > 0) {
      std::memmove(F.Ahead, F.Ahead + F.Head, F.Count);
      F.Head = 0;
    }
    if (F.Head + F.Count >= Room) return;
    // Every send looks for an XOFF: asking an empty line again would cost the whole
    // stack of filters below for every byte typed.
    const uint64_t Announcements = CallerLineInputAnnouncements;
    if (F.Inner.AnnouncesInput && F.FoundNothing && Announcements == F.AnnouncementsSeen) return;
    uint8_t Raw[FlowReadAhead + 1];
    const std::size_t Got = F.Inner.Receive(F.Inner.Ctx, Raw, F.Held ? 1 : Room - F.Head - F.Count);
    // A read that emptied the line is as good as the empty answer that would follow.
    F.FoundNothing = Got == 0 || !CallerLineInputPending(F.Inner);
    F.AnnouncementsSeen = Announcements;
    if (Got == 0) return;
    for (std::size_t I = 0; I < Got; ++I) {
      const uint8_t Ch = Raw[I];
      F.Held = Ch == Xoff;
      if (Ch != Xon && Ch != Xoff) F.Ahead[F.Head + F.Count++] = Ch;
    }
  }
}

std::size_t FlowReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  FlowFilter& F = *static_cast<FlowFilter*>(Ctx);
  ReadAhead(F);
  const std::size_t N = std::min(Max, F.Count);
  std::memcpy(Buffer, F.Ahead + F.Head, N);
  F.Head += N;
  F.Count -= N;
  if (F.Count == 0) F.Head = 0;
  return N;
}

std::size_t FlowTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  FlowFilter& F = *static_cast<FlowFilter*>(Ctx);
  ReadAhead(F);
  if (F.Held && !F.Released) return 0;
  return F.Inner.Transmit(F.Inner.Ctx, Buffer, Count);
}
}  // namespace

CallerLine FlowLineWrap(const CallerLine& Inner) {
  FlowFilter* F = new FlowFilter;
  F->Inner = Inner;
  return FilterLine(F, FlowReceive, FlowTransmit);
}

void FlowLineRelease(const CallerLine& Flow) { static_cast<FlowFilter*>(Flow.Ctx)->Released = true; }

FilterShortcut FlowShortcut(const CallerLine& Flow) {
  return {Flow.Ctx, [](const void* Ctx, FilterPassage& P) {
            const FlowFilter& F = *static_cast<const FlowFilter*>(Ctx);
            if (F.Held || F.Count > 0) P.InClear = false;
            P.InSpecial.set(Xon).set(Xoff);
            if (F.Held && !F.Released) P.OutClear = false;
            P.OutputAfterInput = true;
            if (F.HoldsInput()) P.HoldsInput = true;
          }};
}

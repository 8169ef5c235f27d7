#include "platform/line/LineFilter.h"

namespace {
constexpr uint8_t Nul = 0x00;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Cr = 0x0D;

struct EnterFilter {
  CallerLine Inner;
  FilterOutput Out;  // stays empty: output passes straight through
  bool AfterCr = false;  // across reads, so a CR LF cut between two is still one Enter
  bool HoldsInput() const { return false; }
};

std::size_t EnterReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  EnterFilter& F = *static_cast<EnterFilter*>(Ctx);
  std::size_t N = 0;
  // A read whose bytes were all dropped is read again: a call answers 0 only when the
  // inner line has nothing.
  while (N == 0 && Max > 0) {
    const std::size_t Got = F.Inner.Receive(F.Inner.Ctx, Buffer, Max);
    if (Got == 0) break;
    for (std::size_t I = 0; I < Got; ++I) {
      const uint8_t Ch = Buffer[I];
      if (F.AfterCr && (Ch == Lf || Ch == Nul)) {
        F.AfterCr = false;
        continue;
      }
      F.AfterCr = Ch == Cr;
      Buffer[N++] = Ch == Lf ? Cr : Ch;
    }
  }
  return N;
}

std::size_t EnterTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  EnterFilter& F = *static_cast<EnterFilter*>(Ctx);
  return F.Inner.Transmit(F.Inner.Ctx, Buffer, Count);
}
}  // namespace

CallerLine EnterLineWrap(const CallerLine& Inner) {
  EnterFilter* F = new EnterFilter;
  F->Inner = Inner;
  return FilterLine(F, EnterReceive, EnterTransmit);
}

FilterShortcut EnterShortcut(const CallerLine& Enter) {
  return {Enter.Ctx, [](const void* Ctx, FilterPassage& P) {
            if (static_cast<const EnterFilter*>(Ctx)->AfterCr) P.InClear = false;
            P.InSpecial.set(Cr).set(Lf);
          }};
}

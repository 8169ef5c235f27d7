#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/line/LineFilter.h"
#include "platform/text/Cp437.h"

namespace {
struct Utf8Filter {
  CallerLine Inner;
  FilterOutput Out;
  // Each byte's encoding on the caller's terminal: length, then up to three bytes.
  std::array<std::array<uint8_t, 4>, 256> Encoding{};
  // A UTF-8 character being read: continuation bytes still due, its code so far and
  // the least code its length may carry (shorter forms are invalid).
  int Due = 0;
  char32_t Code = 0;
  char32_t Least = 0;
  // False while the caller's terminal is taken to speak code page 437: bytes pass
  // through unchanged both ways, but for whole UTF-8 sequences in the input.
  bool Active = true;
  // In code page 437: the bytes of a sequence begun, as they came.
  uint8_t Held[4] = {};
  int HeldCount = 0;
  // What a sequence that turned out to be none gave back beyond the room of the read
  // that ended it: at most the three bytes held before that read.
  uint8_t Pending[4] = {};
  std::size_t PendingCount = 0;
  // A sequence begun waits for its next byte; what it gave back does not.
  bool HoldsInput() const { return PendingCount > 0; }
};

void BuildEncoding(Utf8Filter& F) {
  for (int B = 0; B < 256; ++B) {
    std::array<uint8_t, 4>& E = F.Encoding[static_cast<std::size_t>(B)];
    // ASCII and the control bytes (DEL included) go out as they are.
    std::string Bytes;
    AppendUtf8(Bytes, B < 0x80 ? static_cast<char32_t>(B) : Cp437ToUnicode(static_cast<uint8_t>(B)));
    E[0] = static_cast<uint8_t>(Bytes.size());  // code page 437 lies in the first 64K: three at most
    for (std::size_t I = 0; I < Bytes.size(); ++I) E[I + 1] = static_cast<uint8_t>(Bytes[I]);
  }
}

// Feeds one byte of UTF-8; returns the code page byte completed by it, or -1.
int Decode(Utf8Filter& F, uint8_t Ch) {
  if (Ch >= 0x80 && Ch <= 0xBF) {
    if (F.Due == 0) return -1;  // a stray continuation byte
    F.Code = (F.Code << 6) | (Ch & 0x3F);
    if (--F.Due > 0) return -1;
    if (F.Code < F.Least || F.Code > 0x10FFFF || (F.Code >= 0xD800 && F.Code <= 0xDFFF)) return -1;
    return UnicodeToCp437(F.Code);
  }
  F.Due = 0;  // anything else cuts an unfinished character off
  if (Ch < 0x80) return Ch;
  if (Ch >= 0xC2 && Ch <= 0xDF) {
    F.Due = 1;
    F.Code = Ch & 0x1F;
    F.Least = 0x80;
  } else if (Ch >= 0xE0 && Ch <= 0xEF) {
    F.Due = 2;
    F.Code = Ch & 0x0F;
    F.Least = 0x800;
  } else if (Ch >= 0xF0 && Ch <= 0xF4) {
    F.Due = 3;
    F.Code = Ch & 0x07;
    F.Least = 0x10000;
  }
  return -1;
}

// Code page 437 input: one byte in, what it completes out (at most four bytes, when a
// sequence begun turns out to be none).
std::size_t DecodeCp437(Utf8Filter& F, uint8_t Ch, uint8_t* Out) {
  std::size_t N = 0;
  if (F.HeldCount > 0) {
    if (Ch >= 0x80 && Ch <= 0xBF && F.HeldCount < 4) {
      F.Held[F.HeldCount++] = Ch;
      const int Byte = Decode(F, Ch);
      if (F.Due > 0) return 0;
      const bool Valid = F.Code >= F.Least && F.Code <= 0x10FFFF && !(F.Code >= 0xD800 && F.Code <= 0xDFFF);
      if (!Valid) {
        for (int I = 0; I < F.HeldCount; ++I) Out[N++] = F.Held[I];
      } else if (Byte >= 0) {
        Out[N++] = static_cast<uint8_t>(Byte);
      }
      F.HeldCount = 0;
      return N;
    }
    for (int I = 0; I < F.HeldCount; ++I) Out[N++] = F.Held[I];
    F.HeldCount = 0;
    F.Due = 0;
  }
  if (Ch >= 0xC2 && Ch <= 0xF4) {
    Decode(F, Ch);
    F.Held[0] = Ch;
    F.HeldCount = 1;
    return N;
  }
  Out[N++] = Ch;
  return N;
}

std::size_t Utf8Receive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  Utf8Filter& F = *static_cast<Utf8Filter*>(Ctx);
  std::size_t N = std::min(Max, F.PendingCount);
  std::copy(F.Pending, F.Pending + N, Buffer);
  std::copy(F.Pending + N, F.Pending + F.PendingCount, F.Pending);
  F.PendingCount -= N;
  // Decoding never makes input longer: reading at most what is left keeps every byte.
  // Keep reading while whole characters are still incomplete or dropped, so a call
  // answers 0 only when the inner line has nothing.
  while (N == 0 && Max > 0) {
    uint8_t Raw[256];
    const std::size_t Got = F.Inner.Receive(F.Inner.Ctx, Raw, std::min(Max, sizeof Raw));
    if (Got == 0) break;
    // Asked after the read, which may have brought the answer that switches the filter.
    if (!F.Active) {
      // Held bytes come out with the byte that ends them, which can be more than this
      // read has room for: the rest waits for the next read.
      uint8_t Out[4];
      for (std::size_t I = 0; I < Got; ++I)
        for (std::size_t K = 0, Made = DecodeCp437(F, Raw[I], Out); K < Made; ++K) {
          if (N < Max)
            Buffer[N++] = Out[K];
          else
            F.Pending[F.PendingCount++] = Out[K];
        }
      continue;
    }
    for (std::size_t I = 0; I < Got; ++I) {
      const int Byte = Decode(F, Raw[I]);
      if (Byte >= 0) Buffer[N++] = static_cast<uint8_t>(Byte);
    }
  }
  return N;
}

std::size_t Utf8Transmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  Utf8Filter& F = *static_cast<Utf8Filter*>(Ctx);
  if (!F.Out.Push(F.Inner)) return 0;
  if (!F.Active) return F.Inner.Transmit(F.Inner.Ctx, Buffer, Count);
  const std::size_t N = std::min(Count, FilterChunk);
  uint8_t Encoded[FilterChunk * 3];
  std::size_t Length = 0;
  for (std::size_t I = 0; I < N; ++I) {
    const std::array<uint8_t, 4>& E = F.Encoding[Buffer[I]];
    for (uint8_t K = 1; K <= E[0]; ++K) Encoded[Length++] = E[K];
  }
  F.Out.Append(Encoded, Length);
  F.Out.Push(F.Inner);
  return N;
}
}  // namespace

CallerLine Utf8LineWrap(const CallerLine& Inner) {
  Utf8Filter* F = new Utf8Filter;
  F->Inner = Inner;
  BuildEncoding(*F);
  return FilterLine(F, Utf8Receive, Utf8Transmit);
}

namespace {
// The bytes 0x80 to 0xFF.
const std::bitset<256> HighBytes = std::bitset<256>().set() << 128;
}  // namespace

FilterShortcut Utf8Shortcut(const CallerLine& Utf8) {
  return {Utf8.Ctx, [](const void* Ctx, FilterPassage& P) {
            const Utf8Filter& F = *static_cast<const Utf8Filter*>(Ctx);
            if (F.Due != 0 || F.HeldCount != 0 || F.PendingCount != 0) P.InClear = false;
            // ASCII passes unchanged in either character set, so the answer that switches
            // them changes nothing here.
            P.InSpecial |= HighBytes;
            if (!F.Out.Empty()) {
              P.OutClear = false;
              P.HoldsOutput = true;
            }
            if (F.Active) P.OutSpecial |= HighBytes;
            if (F.HoldsInput()) P.HoldsInput = true;
          }};
}

CallerLine Cp437LineWrap(const CallerLine& Inner) {
  CallerLine Line = Utf8LineWrap(Inner);
  static_cast<Utf8Filter*>(Line.Ctx)->Active = false;
  return Line;
}

bool TerminalSpeaksUtf8(std::string_view Type) {
  // Types come as a family and its variant: "xterm-256color", "screen.xterm-256color",
  // "rxvt-unicode", "XTERM". The family decides.
  static constexpr std::string_view Unicode[] = {
      "xterm",   "screen",  "tmux",  "rxvt",   "urxvt",  "linux",  "putty",  "vte",    "gnome", "konsole",
      "alacritty", "kitty", "foot",  "st",     "wezterm", "iterm", "iterm2", "mintty", "contour", "ghostty",
      "eterm",   "mlterm",  "tilix", "cygwin", "terminator",
  };
  std::string Family;
  for (const char C : Type) {
    if (C == '-' || C == '.') break;
    Family += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  }
  return std::find(std::begin(Unicode), std::end(Unicode), Family) != std::end(Unicode);
}

CallerLine Utf8ByTerminalTypeWrap(const CallerLine& Telnet) {
  CallerLine Line = Utf8LineWrap(Telnet);
  Utf8Filter& F = *static_cast<Utf8Filter*>(Line.Ctx);
  F.Active = false;
  TelnetAskTerminalType(
      Telnet,
      [](void* Ctx, std::string_view Type) {
        Utf8Filter& Filter = *static_cast<Utf8Filter*>(Ctx);
        Filter.Active = TerminalSpeaksUtf8(Type);
        Filter.Due = 0;
        Filter.HeldCount = 0;
      },
      &F);
  return Line;
}

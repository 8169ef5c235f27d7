#include "door/terminal/Emulator.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/dos/Console.h"
#include "platform/text/ByteSpan.h"
#include "platform/text/PcColor.h"

// The pending sequence is kept as received, ESC first; its length is the state:
// 0 idle, 1 ESC seen, 2 ESC "[" seen, 3..255 collecting parameters.
Str255 PendingEscape;
int16_t SavedRow = 1;
int16_t SavedColumn = 1;

namespace {
constexpr uint8_t Nul = 0x00;
constexpr uint8_t Bs = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Ff = 0x0C;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Del = 0x7F;

// Numbers are taken off a view of the parameter text so that acting on a sequence
// copies nothing; TakeLeadingNumber is the same rule on a short string.
int16_t TakeNumber(std::string_view& Text) {
  uint16_t N = 0;
  std::size_t Digits = 0;
  for (; Digits < Text.size() && IsDigit(static_cast<uint8_t>(Text[Digits])); ++Digits)
    N = static_cast<uint16_t>(N * 10 + (Text[Digits] - '0'));
  Text.remove_prefix(Digits);
  return static_cast<int16_t>(N);
}

// The bytes that the idle state does not write to the console as they are.
constexpr ByteSet NeedsHandling = [] {
  ByteSet Table{};
  for (uint8_t Ch : {Nul, Bs, Tab, Ff, Esc, Del}) Table[Ch] = true;
  return Table;
}();
constexpr uint8_t HandledBelow = Esc + 1;
static_assert(SpanCovers(NeedsHandling, HandledBelow, Del));

bool NextIs(std::string_view Text, char Ch) { return !Text.empty() && Text.front() == Ch; }

// Only the low 8 bits of a computed position count; the console ignores a position
// outside the window, which also covers 0 and what were negative results.
void MoveTo(int Column, int Row) { ConsoleGotoXY(Column & 0xFF, Row & 0xFF); }

// What each SGR number does to the attribute: (Attr & Keep) | Set. Numbers not listed
// leave it alone. 30-37 and 40-47 are the ANSI colours, red = 1 and blue = 4.
struct SgrEffect {
  uint8_t Keep = 0xFF;
  uint8_t Set = 0;
};
constexpr int SgrNumbers = 48;
constexpr auto SgrEffects = [] {
  std::array<SgrEffect, SgrNumbers> Table{};
  Table[0] = {0x00, 0x07};
  Table[1] = {0xFF, 0x08};
  Table[5] = {0xFF, 0x80};
  for (int C = 0; C < 8; ++C) {
    Table[30 + C] = {0xF8, AnsiColorOrder[C]};
    Table[40 + C] = {0x8F, static_cast<uint8_t>(AnsiColorOrder[C] << 4)};
  }
  return Table;
}();

uint8_t ApplySgr(uint8_t Attr, int16_t N) {
  if (N < 0 || N >= SgrNumbers) return Attr;
  const SgrEffect& E = SgrEffects[static_cast<std::size_t>(N)];
  return static_cast<uint8_t>((Attr & E.Keep) | E.Set);
}

void WritePlain(uint8_t Ch) {
  switch (Ch) {
    case Nul:
      return;
    case Bs:
    case Del:
      if (ConsoleWhereX() == 1) return;
      ConsoleWriteByte(Bs);
      ConsoleWriteByte(' ');
      ConsoleWriteByte(Bs);
      return;
    case Tab:
      // The wrap past the right edge lands in column 1, which also ends the run.
      do ConsoleWriteByte(' ');
      while (ConsoleWhereX() % 8 != 1);
      return;
    case Ff:
      ConsoleClearWindow();
      return;
    default:
      ConsoleWriteByte(Ch);
  }
}

// ESC "[" and a final byte, no parameter.
void ActBare(uint8_t Final) {
  const int X = ConsoleWhereX(), Y = ConsoleWhereY();
  switch (Final) {
    case 'A': MoveTo(X, Y - 1); break;
    case 'B': MoveTo(X, Y + 1); break;
    case 'C': MoveTo(X + 1, Y); break;
    case 'D': MoveTo(X - 1, Y); break;
    case 'H':
    case 'F': MoveTo(1, 1); break;
    case 'K': ConsoleClearToEol(); break;
    case 's':
      SavedRow = static_cast<int16_t>(Y);
      SavedColumn = static_cast<int16_t>(X);
      break;
    case 'u': MoveTo(SavedColumn, SavedRow); break;
    default: break;
  }
}

// Params are the bytes between ESC "[" and the final byte. The final byte ends every
// number, so the end of Params acts as a byte that is neither a digit nor ";".
void ActWithParameters(std::string_view Params, uint8_t Final) {
  switch (Final) {
    case 'A': MoveTo(ConsoleWhereX(), ConsoleWhereY() - TakeNumber(Params)); break;
    case 'B': MoveTo(ConsoleWhereX(), ConsoleWhereY() + TakeNumber(Params)); break;
    case 'C': MoveTo(ConsoleWhereX() + TakeNumber(Params), ConsoleWhereY()); break;
    case 'D': MoveTo(ConsoleWhereX() - TakeNumber(Params), ConsoleWhereY()); break;
    case 'H':
    case 'F': {
      const int16_t Row = TakeNumber(Params);
      if (!NextIs(Params, ';')) {
        MoveTo(1, Row);
        break;
      }
      Params.remove_prefix(1);
      if (Params.empty() || !IsDigit(static_cast<uint8_t>(Params.front()))) break;
      const int16_t Column = TakeNumber(Params);
      MoveTo(Column, Row);
      break;
    }
    case 'J':
      if (TakeNumber(Params) == 2) ConsoleClearWindow();
      break;
    case 'm': {
      uint8_t Attr = TextAttr;
      for (;;) {
        Attr = ApplySgr(Attr, TakeNumber(Params));
        if (!NextIs(Params, ';')) break;
        Params.remove_prefix(1);
      }
      TextAttr = Attr;
      break;
    }
    default:
      break;
  }
}

constexpr ByteSet ParameterBytes = [] {
  ByteSet Table{};
  for (uint8_t Ch : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ';'}) Table[Ch] = true;
  return Table;
}();

bool IsParameterByte(uint8_t Ch) { return ParameterBytes[Ch]; }

// A whole sequence with parameters at the front of Text (ESC "[", a digit, more digits
// and ";", a final byte) is acted on at once, as the byte-by-byte path would; returns
// the bytes it took, 0 when Text does not start with such a sequence or it would not
// fit the 255 bytes of the pending string.
std::size_t ActOnWholeSequence(std::string_view Text) {
  if (Text.size() < 4 || Text[1] != '[' || !IsDigit(static_cast<uint8_t>(Text[2]))) return 0;
  std::size_t End = 3;
  while (End < Text.size() && IsParameterByte(static_cast<uint8_t>(Text[End]))) ++End;
  if (End == Text.size() || End > Str255::MaxLength) return 0;
  ActWithParameters(Text.substr(2, End - 2), static_cast<uint8_t>(Text[End]));
  return End + 1;
}
}  // namespace

bool IsDigit(uint8_t Ch) { return Ch >= '0' && Ch <= '9'; }

Str255 TakeLeadingNumber(const Str255& Text, int16_t& N) {
  std::string_view Rest = Text.View();
  N = TakeNumber(Rest);
  return Str255(Rest);
}

namespace {
// Out of line, so that a byte written as it is needs none of its stack frame.
[[gnu::noinline]] void TakeByte(uint8_t Ch) {
  switch (PendingEscape.Length()) {
    case 0:
      if (Ch == Esc)
        PendingEscape += static_cast<char>(Esc);
      else
        WritePlain(Ch);
      return;

    case 1:
      if (Ch == '[') {
        PendingEscape += '[';
      } else if (Ch == Esc) {
        // The first ESC shows as its glyph; the second starts the sequence afresh.
        ConsoleWriteByte(Esc);
      } else {
        ConsoleWriteByte(Esc);
        ConsoleWriteByte(Ch);
        PendingEscape = Str255();
      }
      return;

    case 2:
      if (IsDigit(Ch)) {
        PendingEscape += static_cast<char>(Ch);
        return;
      }
      PendingEscape = Str255();
      ActBare(Ch);
      return;

    default:
      if (IsParameterByte(Ch)) {
        PendingEscape += static_cast<char>(Ch);  // lost once the string is full
        return;
      }
      {
        const std::string Params(PendingEscape.View().substr(2));
        PendingEscape = Str255();
        ActWithParameters(Params, Ch);
      }
      return;
  }
}
}  // namespace

void LocalWriteChar(uint8_t Ch) {
  // A byte that the idle state writes as it is, such as a key's echo.
  if (PendingEscape.Empty() && !NeedsHandling[Ch]) return ConsoleWriteByte(Ch);
  TakeByte(Ch);
}

void LocalWrite(const Str255& Text) {
  // Runs of bytes that the idle state hands to the console unchanged go in one console
  // write, and a complete sequence is acted on in one step; everything else, such as a
  // sequence split over two writes, takes the byte-by-byte path.
  std::string_view Rest = Text.View();
  while (!Rest.empty()) {
    if (PendingEscape.Empty()) {
      if (const std::size_t Run = SpanWithout(Rest, NeedsHandling, HandledBelow, Del); Run > 0) {
        ConsoleWrite(Rest.substr(0, Run));
        Rest.remove_prefix(Run);
        continue;
      }
      if (static_cast<uint8_t>(Rest.front()) == Esc) {
        if (const std::size_t Taken = ActOnWholeSequence(Rest); Taken > 0) {
          Rest.remove_prefix(Taken);
          continue;
        }
      }
    }
    LocalWriteChar(static_cast<uint8_t>(Rest.front()));
    Rest.remove_prefix(1);
  }
}

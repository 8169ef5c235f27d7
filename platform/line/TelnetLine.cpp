// SPDX-License-Identifier: MIT
// Telnet (RFC 854) between the UART and a line. The door negotiates only the options of
// its table, by RFC 1143's rules (without the queue: the door never changes its mind),
// so an option it did not agree to is never in effect and changes nothing: every
// other option is refused, and a subnegotiation counts only for an option in effect.
#include <algorithm>
#include <array>

#include "platform/line/LineFilter.h"

namespace {
constexpr uint8_t Iac = 255;
constexpr uint8_t Dont = 254;
constexpr uint8_t Do = 253;
constexpr uint8_t Wont = 252;
constexpr uint8_t Will = 251;
constexpr uint8_t Sb = 250;
constexpr uint8_t Se = 240;

constexpr uint8_t OptBinary = 0;
constexpr uint8_t OptEcho = 1;
constexpr uint8_t OptSuppressGoAhead = 3;
constexpr uint8_t OptTerminalType = 24;

// TTYPE's subnegotiation verbs (RFC 1091).
constexpr uint8_t TypeIs = 0;
constexpr uint8_t TypeSend = 1;

// What the door does with one side of an option: the door's side is the one DO and
// DONT ask about, the caller's side the one WILL and WONT offer.
enum class Stance : uint8_t {
  Refuse,  // never in effect
  Accept,  // in effect when the other end asks
  Ask,     // asked for when the line opens, and accepted
};

struct OptionPolicy {
  uint8_t Code;
  Stance Door;
  Stance Caller;
};

// The door echoes what the caller types (so the caller's terminal must not), needs no
// go-ahead and sends and takes all eight bits; the caller's terminal may tell its type
// while the door waits for it (TelnetAskTerminalType).
constexpr OptionPolicy Policies[] = {
    {OptEcho, Stance::Ask, Stance::Refuse},
    {OptSuppressGoAhead, Stance::Ask, Stance::Accept},
    {OptBinary, Stance::Ask, Stance::Ask},
    {OptTerminalType, Stance::Refuse, Stance::Accept},
};

const OptionPolicy* PolicyOf(uint8_t Code) {
  for (const OptionPolicy& P : Policies)
    if (P.Code == Code) return &P;
  return nullptr;
}

// One side of one option (RFC 1143): agreed or not, or asked and not yet answered.
enum class Side : uint8_t { No, Yes, WantNo, WantYes };

enum class Parse : uint8_t {
  Data,
  Command,      // after IAC
  Option,       // after IAC and a verb that names an option
  SubOption,    // after IAC SB
  SubData,      // inside a subnegotiation
  SubDataIac,   // IAC inside a subnegotiation
};

// Longest subnegotiation kept; the rest of a longer one is passed over.
constexpr std::size_t SubnegotiationMax = 256;

// An answer not yet handed to Out. Only the latest answer on each side of an option
// counts, so a caller who repeats a request (or loops WILL and WONT) without reading
// is kept at most one answer a side: what the filter holds for a caller stays bounded.
struct Answer {
  uint8_t Verb;
  uint8_t Code;
};
constexpr std::size_t AnswerSlots = 2 * 256;  // the door's side and the caller's, per option

struct TelnetFilter {
  CallerLine Inner;
  // Bytes for the inner line: one encoded piece of output, or one batch of answers.
  FilterOutput Out;
  std::vector<Answer> Answers;
  std::array<int16_t, AnswerSlots> AnswerAt;  // index in Answers, -1 for none
  bool AskType = false;  // the terminal-type request follows the answers
  bool TypeAsked = false;  // the request was sent: once a line, whatever comes
  std::array<Side, 256> Door{};    // the door's side of each option
  std::array<Side, 256> Caller{};  // the caller's side
  Parse State = Parse::Data;
  uint8_t Verb = 0;
  uint8_t SubCode = 0;
  bool SubHeard = false;  // the subnegotiation's option is in effect
  std::vector<uint8_t> Sub;
  // Told the caller's terminal type once, with the first answer; null before it is
  // asked for and after it is told.
  TerminalTypeSeen Seen = nullptr;
  void* SeenCtx = nullptr;
  // A command cut between reads waits for the rest: no data is kept.
  bool HoldsInput() const { return false; }
};

bool InEffect(const TelnetFilter& F, uint8_t Code) { return F.Door[Code] == Side::Yes || F.Caller[Code] == Side::Yes; }

void SendCommand(TelnetFilter& F, uint8_t Verb, uint8_t Code) {
  const std::size_t Slot = (Verb == Will || Verb == Wont ? 0 : 256) + Code;
  if (F.AnswerAt[Slot] >= 0) {
    F.Answers[static_cast<std::size_t>(F.AnswerAt[Slot])].Verb = Verb;
    return;
  }
  F.AnswerAt[Slot] = static_cast<int16_t>(F.Answers.size());
  F.Answers.push_back({Verb, Code});
}

// Hands Out to the inner line, then the answers behind it; true when nothing is left.
// Answers go into Out only once it is empty, so they never cut into an escaped byte.
bool PushOut(TelnetFilter& F) {
  if (!F.Out.Push(F.Inner)) return false;
  if (F.Answers.empty() && !F.AskType) return true;
  for (const Answer& A : F.Answers) {
    const uint8_t Bytes[3] = {Iac, A.Verb, A.Code};
    F.Out.Append(Bytes, 3);
  }
  F.Answers.clear();
  F.AnswerAt.fill(-1);
  if (F.AskType) {
    const uint8_t Send[6] = {Iac, Sb, OptTerminalType, TypeSend, Iac, Se};
    F.Out.Append(Send, sizeof Send);
    F.AskType = false;
  }
  return F.Out.Push(F.Inner);
}

// The other end asks for a side to be in effect (WILL for the caller's, DO for the
// door's); Agree and Refuse are the answers on that side.
void Asked(TelnetFilter& F, Side& S, bool Allowed, uint8_t Agree, uint8_t Refuse, uint8_t Code) {
  switch (S) {
    case Side::No:
      if (Allowed) S = Side::Yes;
      SendCommand(F, Allowed ? Agree : Refuse, Code);
      break;
    case Side::Yes: break;
    case Side::WantNo: S = Side::No; break;  // an answer that contradicts the request
    case Side::WantYes: S = Side::Yes; break;
  }
}

// The other end says a side is not in effect (WONT, DONT); only a change is answered.
void Refused(TelnetFilter& F, Side& S, uint8_t Refuse, uint8_t Code) {
  if (S == Side::Yes) SendCommand(F, Refuse, Code);
  S = Side::No;
}

// Only the first answer counts: asked again, a terminal names the next type on its list.
void TellTerminalType(TelnetFilter& F, std::string_view Type) {
  const TerminalTypeSeen Seen = F.Seen;
  F.Seen = nullptr;
  if (Seen != nullptr) Seen(F.SeenCtx, Type);
}

void Negotiate(TelnetFilter& F, uint8_t Verb, uint8_t Code) {
  const OptionPolicy* P = PolicyOf(Code);
  switch (Verb) {
    case Will: {
      const Side Before = F.Caller[Code];
      const bool Allowed = P != nullptr && P->Caller != Stance::Refuse && (Code != OptTerminalType || F.Seen != nullptr);
      Asked(F, F.Caller[Code], Allowed, Do, Dont, Code);
      // The terminal agrees to tell its type: ask for it.
      if (Code == OptTerminalType && Before != Side::Yes && F.Caller[Code] == Side::Yes && F.Seen != nullptr &&
          !F.TypeAsked)
        F.AskType = F.TypeAsked = true;
      break;
    }
    case Wont:
      Refused(F, F.Caller[Code], Dont, Code);
      if (Code == OptTerminalType) TellTerminalType(F, "");
      break;
    case Do: Asked(F, F.Door[Code], P != nullptr && P->Door != Stance::Refuse, Will, Wont, Code); break;
    case Dont: Refused(F, F.Door[Code], Wont, Code); break;
    default: break;
  }
}

// A terminal that agreed to tell its type before the door started (to the BBS, or to
// this door on an earlier visit) does not answer DO again (RFC 1143), but it does answer
// the request. Its answer to DO would have come before anything it sends after reading
// the DO, such as its report to the ANSI probe; data while the DO stands unanswered
// means none is coming, and the request goes out once. Its answer then arrives while
// the probe still waits.
bool DataAsksType(const TelnetFilter& F) {
  return F.Seen != nullptr && !F.TypeAsked && F.Caller[OptTerminalType] == Side::WantYes;
}
void AskUnansweredType(TelnetFilter& F) {
  if (DataAsksType(F)) F.AskType = F.TypeAsked = true;
}

// A whole subnegotiation of an option in effect, without IAC SB, the option and IAC SE.
void Subnegotiation(TelnetFilter& F, uint8_t Code, const std::vector<uint8_t>& Sub) {
  if (Code == OptTerminalType && !Sub.empty() && Sub[0] == TypeIs)
    TellTerminalType(F, std::string_view(reinterpret_cast<const char*>(Sub.data()) + 1, Sub.size() - 1));
}

void StartSubnegotiation(TelnetFilter& F, uint8_t Code) {
  F.SubCode = Code;
  // A terminal asked for its type without having agreed anew may answer all the same.
  F.SubHeard = InEffect(F, Code) || (Code == OptTerminalType && F.TypeAsked && F.Seen != nullptr);
  F.Sub.clear();
  F.State = Parse::SubData;
}

void SubByte(TelnetFilter& F, uint8_t Ch) {
  if (F.SubHeard && F.Sub.size() < SubnegotiationMax) F.Sub.push_back(Ch);
}

// The byte after IAC, outside a subnegotiation.
void TakeCommand(TelnetFilter& F, uint8_t Ch, uint8_t* Data, std::size_t& N) {
  if (Ch == Iac) {
    F.State = Parse::Data;
    Data[N++] = Ch;
  } else if (Ch == Sb) {
    F.State = Parse::SubOption;
  } else if (Ch >= Will && Ch <= Dont) {
    F.Verb = Ch;
    F.State = Parse::Option;
  } else {
    F.State = Parse::Data;  // NOP, GA, AYT, BRK and the like mean nothing to the door
  }
}

// Decodes Size bytes from the caller into Data (at most Size bytes); returns how many.
std::size_t Decode(TelnetFilter& F, const uint8_t* Raw, std::size_t Size, uint8_t* Data) {
  std::size_t N = 0;
  for (std::size_t I = 0; I < Size; ++I) {
    const uint8_t Ch = Raw[I];
    switch (F.State) {
      case Parse::Data:
        if (Ch == Iac) {
          F.State = Parse::Command;
        } else {
          Data[N++] = Ch;
          AskUnansweredType(F);
        }
        break;
      case Parse::Command: TakeCommand(F, Ch, Data, N); break;
      case Parse::Option:
        Negotiate(F, F.Verb, Ch);
        F.State = Parse::Data;
        break;
      case Parse::SubOption: StartSubnegotiation(F, Ch); break;
      case Parse::SubData:
        if (Ch == Iac)
          F.State = Parse::SubDataIac;
        else
          SubByte(F, Ch);
        break;
      case Parse::SubDataIac:
        if (Ch == Iac) {
          SubByte(F, Ch);
          F.State = Parse::SubData;
        } else if (Ch == Se) {
          if (F.SubHeard) Subnegotiation(F, F.SubCode, F.Sub);
          F.State = Parse::Data;
        } else {
          // A command inside a subnegotiation ends it unfinished; the command counts.
          TakeCommand(F, Ch, Data, N);
        }
        break;
    }
  }
  return N;
}

std::size_t TelnetReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(Ctx);
  for (;;) {
    // Decoding never makes data longer, so reading at most Max fits the buffer.
    uint8_t Raw[512];
    const std::size_t Got = F.Inner.Receive(F.Inner.Ctx, Raw, std::min(Max, sizeof Raw));
    if (Got == 0) return 0;
    const std::size_t N = Decode(F, Raw, Got, Buffer);
    PushOut(F);  // answers to the caller's negotiation
    if (N > 0) return N;
  }
}

std::size_t TelnetTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(Ctx);
  if (!PushOut(F)) return 0;
  const std::size_t N = std::min(Count, FilterChunk);
  // Data bytes other than IAC go out as they are, so the run before the first 0xFF
  // needs no encoding.
  const uint8_t* FirstIac = std::find(Buffer, Buffer + N, Iac);
  if (FirstIac != Buffer) return F.Inner.Transmit(F.Inner.Ctx, Buffer, static_cast<std::size_t>(FirstIac - Buffer));
  for (std::size_t I = 0; I < N; ++I) {
    F.Out.Bytes.push_back(Buffer[I]);
    if (Buffer[I] == Iac) F.Out.Bytes.push_back(Iac);
  }
  F.Out.Push(F.Inner);
  return N;
}

void TelnetClose(void* Ctx) {
  TelnetFilter* F = static_cast<TelnetFilter*>(Ctx);
  PushOut(*F);
  F->Inner.Close(F->Inner.Ctx);
  delete F;
}
}  // namespace

CallerLine TelnetLineWrap(const CallerLine& Inner) {
  TelnetFilter* F = new TelnetFilter;
  F->Inner = Inner;
  F->AnswerAt.fill(-1);
  for (const OptionPolicy& P : Policies)
    if (P.Door == Stance::Ask) {
      F->Door[P.Code] = Side::WantYes;
      SendCommand(*F, Will, P.Code);
    }
  for (const OptionPolicy& P : Policies)
    if (P.Caller == Stance::Ask) {
      F->Caller[P.Code] = Side::WantYes;
      SendCommand(*F, Do, P.Code);
    }
  PushOut(*F);

  CallerLine Line;
  Line.Ctx = F;
  Line.Receive = TelnetReceive;
  Line.Transmit = TelnetTransmit;
  FilterPassThrough<TelnetFilter>(Line, Inner);
  Line.Flush = [](void* Ctx) {
    TelnetFilter& T = *static_cast<TelnetFilter*>(Ctx);
    PushOut(T);
    T.Inner.Flush(T.Inner.Ctx);
  };
  Line.Close = TelnetClose;
  return Line;
}

namespace {
// Nothing to hand the inner line before the next byte of output.
bool NothingToSend(const TelnetFilter& F) { return F.Out.Empty() && F.Answers.empty() && !F.AskType; }
}  // namespace

FilterShortcut TelnetShortcut(const CallerLine& Telnet) {
  return {Telnet.Ctx, [](const void* Ctx, FilterPassage& P) {
            const TelnetFilter& F = *static_cast<const TelnetFilter*>(Ctx);
            const bool Quiet = NothingToSend(F);
            if (F.State != Parse::Data || !Quiet || DataAsksType(F)) P.InClear = false;
            if (!Quiet) {
              P.OutClear = false;
              P.HoldsOutput = true;
            }
            P.InSpecial.set(Iac);
            P.OutSpecial.set(Iac);
          }};
}

void TelnetAskTerminalType(const CallerLine& Telnet, TerminalTypeSeen Seen, void* Ctx) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(Telnet.Ctx);
  F.Seen = Seen;
  F.SeenCtx = Ctx;
  if (F.Caller[OptTerminalType] != Side::No) return;
  F.Caller[OptTerminalType] = Side::WantYes;
  SendCommand(F, Do, OptTerminalType);
  PushOut(F);
}

// Telnet through libtelnet, which does the option negotiation (the Q method) and the
// IAC escaping in both directions.
#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <algorithm>

#include <libtelnet.h>

#include "platform/LineFilter.h"

namespace {
struct TelnetFilter {
  CallerLine Inner;
  telnet_t* Telnet = nullptr;
  FilterOutput Out;
  std::vector<uint8_t> In;  // data bytes decoded and not yet delivered
  std::size_t InHead = 0;
};

// The door offers to echo (the caller's terminal then does not), to suppress go-ahead
// and to send binary, and asks the caller to send binary.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void OnEvent(telnet_t*, telnet_event_t* Event, void* User) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(User);
  const auto* Data = reinterpret_cast<const uint8_t*>(Event->data.buffer);
  switch (Event->type) {
    case TELNET_EV_DATA: F.In.insert(F.In.end(), Data, Data + Event->data.size); break;
    case TELNET_EV_SEND: {
      // Straight to the line when nothing waits before these bytes.
      std::size_t Taken = 0;
      if (F.Out.Empty()) Taken = F.Inner.Transmit(F.Inner.Ctx, Data, Event->data.size);
      F.Out.Append(Data + Taken, Event->data.size - Taken);
      break;
    }
    default: break;  // commands, negotiation and subnegotiation are not the door's business
  }
}

std::size_t TelnetReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(Ctx);
  while (F.InHead == F.In.size()) {
    F.In.clear();
    F.InHead = 0;
    // Decoding never makes data longer, so reading at most Max keeps In small.
    uint8_t Raw[512];
    const std::size_t Got = F.Inner.Receive(F.Inner.Ctx, Raw, std::min(Max, sizeof Raw));
    if (Got == 0) break;
    telnet_recv(F.Telnet, reinterpret_cast<const char*>(Raw), Got);
    F.Out.Push(F.Inner);  // answers to the caller's negotiation
  }
  const std::size_t N = std::min(Max, F.In.size() - F.InHead);
  std::copy_n(F.In.data() + F.InHead, N, Buffer);
  F.InHead += N;
  return N;
}

std::size_t TelnetTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  TelnetFilter& F = *static_cast<TelnetFilter*>(Ctx);
  if (!F.Out.Push(F.Inner)) return 0;
  const std::size_t N = std::min(Count, FilterChunk);
  // Data bytes other than IAC go out as they are, so the run before the first 0xFF
  // needs no encoding.
  const uint8_t* Iac = std::find(Buffer, Buffer + N, uint8_t{0xFF});
  if (Iac != Buffer) return F.Inner.Transmit(F.Inner.Ctx, Buffer, static_cast<std::size_t>(Iac - Buffer));
  telnet_send(F.Telnet, reinterpret_cast<const char*>(Buffer), N);
  F.Out.Push(F.Inner);
  return N;
}

void TelnetClose(void* Ctx) {
  TelnetFilter* F = static_cast<TelnetFilter*>(Ctx);
  F->Out.Push(F->Inner);
  telnet_free(F->Telnet);
  F->Inner.Close(F->Inner.Ctx);
  delete F;
}
}  // namespace

CallerLine TelnetLineWrap(const CallerLine& Inner) {
  TelnetFilter* F = new TelnetFilter;
  F->Inner = Inner;
  F->Telnet = telnet_init(Options, OnEvent, 0, F);
  telnet_negotiate(F->Telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(F->Telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(F->Telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(F->Telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  F->Out.Push(F->Inner);

  CallerLine Line;
  Line.Ctx = F;
  Line.Receive = TelnetReceive;
  Line.Transmit = TelnetTransmit;
  FilterPassThrough<TelnetFilter>(Line, Inner);
  Line.Close = TelnetClose;
  return Line;
}

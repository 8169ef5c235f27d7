// SPDX-License-Identifier: MIT
// The serial path through the emulated PC: bytes sent with the driver's register
// sequence per byte, and bytes received through the FIFO, the interrupt and the ring.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "door/serial/Com.h"
#include "platform/line/CallerLine.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Service.h"

namespace {
struct SinkLine {
  std::size_t Sent = 0;
  std::size_t Available = 0;  // bytes the caller has "sent" that the line still holds
};

SinkLine Sink;

std::size_t SinkReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  SinkLine& L = *static_cast<SinkLine*>(Ctx);
  const std::size_t N = Max < L.Available ? Max : L.Available;
  if (N == 0) return 0;
  std::memset(Buffer, 'r', N);
  L.Available -= N;
  return N;
}

// The caller "sends" Bytes: the line has them and says so, as a descriptor line does
// when the poll loop has read them.
void SinkOffer(std::size_t Bytes) {
  Sink.Available = Bytes;
  CallerLineInputArrived();
}

std::size_t SinkTransmit(void* Ctx, const uint8_t*, std::size_t Count) {
  static_cast<SinkLine*>(Ctx)->Sent += Count;
  return Count;
}
uint8_t SinkModem(void*) { return LineCts | LineDsr | LineDcd; }

CallerLine SinkSeam(bool Announces) {
  CallerLine Line;
  Line.Ctx = &Sink;
  Line.Receive = SinkReceive;
  Line.Transmit = SinkTransmit;
  Line.ModemStatus = SinkModem;
  Line.AnnouncesInput = Announces;
  Line.AnnouncesModemStatus = Announces;
  return Line;
}

void OpenPort() {
  static bool Open = false;
  if (Open) return;
  Open = true;
  AttachCallerLine(1, SinkSeam(true));
  ComOpen(1);
  ComSetParams(115200, 8, 0, 1);
}

void BM_ComSendString(benchmark::State& State) {
  OpenPort();
  const Str255 Text(std::string(255, 'x'));
  for (auto _ : State) ComSendString(Text);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * 255);
}
BENCHMARK(BM_ComSendString);

// The same through a line that does not announce its input, so the UART asks it at
// every entry point: the cost of a line without the announcement.
void BM_ComSendStringPolledLine(benchmark::State& State) {
  OpenPort();
  AttachCallerLine(1, SinkSeam(false));
  const Str255 Text(std::string(255, 'x'));
  for (auto _ : State) ComSendString(Text);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * 255);
  AttachCallerLine(1, SinkSeam(true));
}
BENCHMARK(BM_ComSendStringPolledLine);

void BM_ComReceive(benchmark::State& State) {
  OpenPort();
  std::size_t Got = 0;
  for (auto _ : State) {
    SinkOffer(1000);
    while (Sink.Available > 0 || ComCharReady()) {
      PlatformService();
      while (ComCharReady()) Got += ComReadChar() == 'r';
    }
  }
  benchmark::DoNotOptimize(Got);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * 1000);
}
BENCHMARK(BM_ComReceive);
}  // namespace

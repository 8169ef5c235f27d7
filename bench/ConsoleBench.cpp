// SPDX-License-Identifier: MIT
// The local console: bytes written one at a time, as the local emulator writes them,
// into the door's 23-row window, with the wrap and scroll that long output causes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/dos/Console.h"

namespace {
void BM_ConsoleWriteByteScrolling(benchmark::State& State) {
  ConsoleSetWindow(1, 1, 80, 23);
  const std::string Line = std::string(70, 'x') + "\r\n";
  for (auto _ : State)
    for (char Ch : Line) ConsoleWriteByte(static_cast<uint8_t>(Ch));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Line.size()));
}
BENCHMARK(BM_ConsoleWriteByteScrolling);

void BM_ConsoleWriteText(benchmark::State& State) {
  ConsoleSetWindow(1, 1, 80, 23);
  const std::string Page(80 * 23, 'y');  // one window of text, wrapping at every row
  for (auto _ : State) ConsoleWrite(Page);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Page.size()));
}
BENCHMARK(BM_ConsoleWriteText);
}  // namespace

// SPDX-License-Identifier: MIT
// Showing an ANSI screen file in local mode: every byte goes through the output path,
// the local ANSI emulator and the console into video memory.
#include <benchmark/benchmark.h>

#include <string>

#include "door/startup/DoorInfo.h"
#include "door/terminal/ShowFile.h"
#include "support/DoorScreen.h"
#include "support/TempDir.h"

namespace {
// About 1 MB of lines as ANSI screens have them: at most 80 columns a line, a colour
// change every few characters, cursor moves over blank stretches, block characters,
// CR LF line ends.
std::string AnsiFile(std::size_t Bytes) {
  static const char* const Colours[] = {"\x1B[0;1;33;44m", "\x1B[31m", "\x1B[0;36;40m", "\x1B[1;37;41m"};
  std::string Text;
  int Line = 0;
  while (Text.size() < Bytes) {
    Text += Colours[Line % 4];
    Text += "\x1B[2C";
    for (int Run = 0; Run < 6; ++Run) {
      Text += std::string(8, static_cast<char>(0xB0 + Run % 3));
      Text += Colours[(Line + Run) % 4];
      Text += " QV ";
    }
    Text += "\r\n";
    ++Line;
  }
  return Text;
}
}  // namespace

static void BM_ShowAnsiFileLocal(benchmark::State& State) {
  TempDir Dir;
  Dir.Enter();
  const std::string Text = AnsiFile(1 << 20);
  Dir.Write("title.ans", Text);
  DoorInfo.BaudRate = 0;
  DoorInfo.AnsiEnabled = 1;
  ResetDoorScreen();
  for (auto _ : State) DoorShowFile("title.ans", false);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Text.size()));
}
BENCHMARK(BM_ShowAnsiFileLocal)->Unit(benchmark::kMillisecond);

// The heaviest case for the console: plain lines of 80 characters, each of which
// wraps (one scroll) before its line end scrolls again.
static void BM_ShowFullRowsLocal(benchmark::State& State) {
  TempDir Dir;
  Dir.Enter();
  std::string Text;
  while (Text.size() < (1 << 20)) Text += std::string(80, 'x') + "\r\n";
  Dir.Write("rows.asc", Text);
  DoorInfo.BaudRate = 0;
  DoorInfo.AnsiEnabled = 1;
  ResetDoorScreen();
  for (auto _ : State) DoorShowFile("rows.asc", false);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Text.size()));
}
BENCHMARK(BM_ShowFullRowsLocal)->Unit(benchmark::kMillisecond);

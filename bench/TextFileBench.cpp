// SPDX-License-Identifier: MIT
// Reading text files through the one reader: a 1 MB title screen line by line as the
// file display takes it, and a drop file opened, read and closed as start-up does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "door/TextFile.h"
#include "door/dropfile/DropFile.h"
#include "door/startup/DoorInfo.h"

namespace {
std::string MakeFile(const char* Name, std::size_t Bytes, std::size_t LineBytes) {
  char Dir[] = "/tmp/quorvane-bench-XXXXXX";
  const std::string Path = std::string(mkdtemp(Dir)) + "/" + Name;
  std::string Line(LineBytes, 'x');
  Line += "\r\n";
  // Lines are added whole, so the file can pass Bytes: 78-byte lines take 80 with CR LF, and 1 MB
  // needs 13108 of them, 1048640 bytes.
  std::string Data;
  while (Data.size() < Bytes) Data += Line;
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the path is returned.
  std::ofstream(Path, std::ios::binary) << Data;
  return Path;
}

void RemoveFile(const std::string& Path) {
  std::remove(Path.c_str());
  // rmdir takes only an empty directory, so the file goes first.
  rmdir(Path.substr(0, Path.rfind('/')).c_str());
}

void BM_ReadMegabyteByLines(benchmark::State& State) {
  const std::size_t LineBytes = static_cast<std::size_t>(State.range(0));
  const std::string Path = MakeFile("title.ans", 1 << 20, LineBytes);
  std::size_t Total = 0;
  for (auto _ : State) {
    TextFile File;
    TextOpen(File, Path);
    while (!TextEof(File)) Total += TextReadLine(File, 255).Length();
    TextClose(File);
  }
  benchmark::DoNotOptimize(Total);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * (1 << 20));
  RemoveFile(Path);
}
// A line of 255 just fills the short string; of 1000 bytes, 255 are kept and 745 passed over.
BENCHMARK(BM_ReadMegabyteByLines)->Arg(78)->Arg(255)->Arg(1000);

void BM_ReadDoorSys(benchmark::State& State) {
  std::string Data;
  for (int I = 1; I <= 52; ++I) Data += (I == 1 ? std::string("COM1:") : std::to_string(I)) + "\r\n";
  // Zero bytes give an empty file in a fresh directory; the next statement fills it.
  const std::string Path = MakeFile("DOOR.SYS", 0, 0);
  std::ofstream(Path, std::ios::binary) << Data;
  const std::string Dir = Path.substr(0, Path.rfind('/'));
  for (auto _ : State) {
    // Drops the values of the last pass, the path included, so the path is set afterwards.
    DoorInfo = {};
    DoorInfo.DropFilePath = Dir + "\\";
    ReadDoorSys();
  }
  RemoveFile(Path);
}
BENCHMARK(BM_ReadDoorSys);
}  // namespace

BENCHMARK_MAIN();

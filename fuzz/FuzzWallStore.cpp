// SPDX-License-Identifier: MIT
// "Wall.dat" made of the input: load, the entries the input adds, save; then the saved
// file loaded and written again must give the same bytes and the same table (the
// load-save-load round trip is stable), and the table never holds more than 20.
#include <fuzzer/FuzzedDataProvider.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Scratch.h"
#include "door/startup/DoorInfo.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "wall/WallStore.h"

namespace {
std::string ReadBack(const char* Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

bool SameTable(const WallEntries& A, int16_t CountA, const WallEntries& B, int16_t CountB) {
  if (CountA != CountB) return false;
  for (int16_t I = 0; I < CountA; ++I) {
    if (A[I].Signature.View() != B[I].Signature.View()) return false;
    for (int L = 0; L < WallEntryLines; ++L)
      if (A[I].Lines[L].View() != B[I].Lines[L].View()) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  EnterScratch();
  FuzzedDataProvider In(Data, Size);
  const int Adds = In.ConsumeIntegralInRange(0, 3);
  DoorInfo = {};
  DoorInfo.UserName = In.ConsumeRandomLengthString(100);
  std::array<std::array<std::string, WallEntryLines>, 3> Lines;
  for (int A = 0; A < Adds; ++A)
    for (auto& Line : Lines[A]) Line = In.ConsumeRandomLengthString(100);
  WriteScratch("Wall.dat", In.ConsumeRemainingBytesAsString());

  try {
    LoadWall();
    Require(EntryCount >= 0 && EntryCount <= WallCapacity, "at most 20 entries loaded");
    for (int A = 0; A < Adds; ++A) {
      for (int L = 0; L < WallEntryLines; ++L) NewEntryLines[L] = Lines[A][L];
      AddWallEntry();
      Require(EntryCount <= WallCapacity, "at most 20 entries after an addition");
    }
    SaveWall();
  } catch (const ProgramEnd&) {
    Require(false, "the wall in a scratch directory always loads and saves");
  }
  const WallEntries Saved = WallTable;
  const int16_t SavedCount = EntryCount;
  const std::string First = ReadBack("Wall.dat");

  // The file a save wrote reads back as the table that was saved.
  WallEntries Again = {};
  int16_t AgainCount = 0;
  int OpenCode = 0;
  Require(ReadWallFile(Again, AgainCount, OpenCode) == 0 && OpenCode == 0, "the saved wall reads back");
  if (Adds > 0) {
    Require(SameTable(Saved, SavedCount, Again, AgainCount), "the saved table reads back the same");
    Require(ReplaceWallFile(Again, AgainCount) == 0, "a second save");
    Require(ReadBack("Wall.dat") == First, "a second save writes the same bytes");
  } else {
    // Nothing added: the file stays as it was, whatever it holds.
    Require(SameTable(Saved, SavedCount, Again, AgainCount), "a load is repeatable");
  }
  DiscardDeferredLines();
  return 0;
}

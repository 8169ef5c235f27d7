// SPDX-License-Identifier: MIT
// The wall's settings file "qvane.cfg" made of the input: read, or a fatal I/O error
// with a DOS number; the title names never longer than they hold.
#include <cstdint>
#include <string>

#include "Scratch.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "wall/Wall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  EnterScratch();
  WriteScratch("qvane.cfg", std::string(reinterpret_cast<const char*>(Data), Size));
  ConsoleSetWindow(1, 1, 80, 25);
  try {
    ReadWallSettings();
    Require(WallSettings.AnsiTitleFile.Length() <= 12 && WallSettings.PlainTitleFile.Length() <= 12,
            "title names within 12");
  } catch (const ProgramEnd& End) {
    Require(End.Code == 106 || (End.Code > 0 && End.Code < 256), "a fatal error names its number");
  }
  DiscardDeferredLines();
  return 0;
}

// SPDX-License-Identifier: MIT
// A wall bundle and a Wall.idx made of the input, as a link or a damaged disk could
// deliver them: parsing never crashes, and whatever is taken is written back so that it
// parses again to the same bytes (what a hub passes on is what it took).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wall/NetBundle.h"
#include "wall/WallIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  std::string Error;
  WallBundle Bundle;
  if (ParseBundle(Bytes, Bundle, Error)) {
    const std::string Again = BundleBytes(Bundle);
    WallBundle Back;
    if (!ParseBundle(Again, Back, Error) || BundleBytes(Back) != Again) std::abort();
  } else if (Error.empty()) {
    std::abort();  // every refusal says why
  }
  WallIndex Index;
  if (ParseWallIndex(Bytes, Index, Error)) {
    const std::string Again = WallIndexBytes(Index);
    WallIndex Back;
    if (!ParseWallIndex(Again, Back, Error) || WallIndexBytes(Back) != Again) std::abort();
  }
  return 0;
}

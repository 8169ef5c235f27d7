// SPDX-License-Identifier: MIT
// The 1 MB title the display benchmarks show: coloured lines of shade glyphs, and a
// last line the caller waits for.
#pragma once

#include <string>

inline std::string MegabyteTitle() {
  std::string Title;
  for (int I = 0; Title.size() < (1u << 20) - 100; ++I) {
    std::string Line = "\x1b[1;3" + std::to_string(1 + I % 7) + "m" + std::to_string(I) + " ";
    while (Line.size() < 78) Line += static_cast<char>(0xB0 + I % 3);
    Title += Line + "\r\n";
  }
  Title += "END-OF-TITLE\r\n";
  return Title;
}

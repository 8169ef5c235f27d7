// SPDX-License-Identifier: MIT
// Reading the local screen back from video memory in tests.
#pragma once

#include <string>

#include "platform/pc/Video.h"

// The 80 characters of screen row Row (1-based), or Columns characters from Column.
inline std::string ScreenRow(int Row, int Column = 1, int Columns = 80) {
  const uint8_t* Mem = VideoMemory(ColorTextSegment);
  std::string Text;
  for (int C = Column; C < Column + Columns; ++C) Text += static_cast<char>(Mem[(Row - 1) * 160 + (C - 1) * 2]);
  return Text;
}

// Row Row without its trailing blanks.
inline std::string ScreenLine(int Row) {
  std::string Text = ScreenRow(Row);
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

inline uint8_t ScreenAttr(int Column, int Row) {
  return VideoMemory(ColorTextSegment)[(Row - 1) * 160 + (Column - 1) * 2 + 1];
}

// SPDX-License-Identifier: MIT
// The one reader of text files. A line ends at CR, at CR LF or at a lone LF (LF CR is
// two line ends). The byte 0x1A ends the file; at the end a text reads as empty, an
// integer as 0, and moving to the next line does nothing. The first error (a failed
// read of the device, or 106 for an integer that is not a whole number) is kept, and
// every later read of the file does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/Types.h"

struct TextFile {
  int Handle = -1;
  bool IsOpen = false;
  int Error = 0;  // first error since the open, 0 when none
  std::string Buffer;
  std::size_t Pos = 0;
  bool DeviceEnd = false;  // no more bytes to fetch from the file
  std::string Name;        // as opened, for messages
};

// Opens Name for reading only. Returns the DOS error code, 0 on success.
int TextOpen(TextFile& File, const std::string& Name);
// True when no byte is left, the next one is 0x1A, or an error has ended reading.
bool TextEof(TextFile& File);
// The text of the line, at most MaxLength bytes, then on to the start of the next line.
Str255 TextReadLine(TextFile& File, std::size_t MaxLength = 255);
// An integer by the integer rule, then on to the start of the next line.
int32_t TextReadInteger(TextFile& File);
// Passes over the rest of the line and its line end.
void TextSkipLine(TextFile& File);
int TextError(const TextFile& File);
// Closes the file; returns the DOS error code of the close.
int TextClose(TextFile& File);

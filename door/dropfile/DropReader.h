// SPDX-License-Identifier: MIT
// The steps the drop-file readers share: the existence test, the open for reading
// only, the kinds of line, the close, and the one shape of every failure message.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/TextFile.h"
#include "door/Types.h"

inline constexpr std::string_view MissingPrefix = "ERROR: ";
inline constexpr std::string_view OpenFailPrefix = "ERROR opening file:  ";
inline constexpr std::string_view ReadFailPrefix = "ERROR reading from file: ";

struct DropFileNames {
  std::string_view Tested;  // name given to FileExists
  std::string_view Opened;  // name opened for reading
  std::string_view MissingSuffix;
  std::string_view OpenFailSuffix;
  std::string_view ReadFailPrefix;
  std::string_view ReadFailSuffix;
};

// Prefix, the file Name in the drop-file directory as the door looked for it (its full
// path, in the case it was given or found in), then what follows the file's name in
// Suffix ("DOOR.SYS not found!": " not found!"); then the program ends with 0.
[[noreturn]] void DropFail(std::string_view Prefix, std::string_view Suffix, std::string_view Name);
// The existence test, then the open for reading only; ends the program on failure.
void DropOpen(TextFile& File, const DropFileNames& Names);
// Closes the file, then reports a failed read or close since the open.
void DropClose(TextFile& File, const DropFileNames& Names);

// A Text line: its first 255 characters.
Str255 DropText(TextFile& File);
// An Integer line by the integer rule; a 16-bit field takes Low16 of it.
int32_t DropInteger(TextFile& File);
// A Port digit line: 0..9 from its 4th character, 0 when that is no digit or missing.
int16_t DropPortDigit(TextFile& File);
// A Flag test line: whether it is exactly Literal, same length and case.
bool DropFlag(TextFile& File, std::string_view Literal);
void DropSkip(TextFile& File, int Lines);

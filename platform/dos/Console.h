// SPDX-License-Identifier: MIT
// The local console: the text window on the PC screen, TextAttr, the cursor, byte
// output with wrap and scroll, the keyboard with extended keys, line input and delay.
// Positions are 1-based and relative to the current window unless a name says Screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/Video.h"

extern uint8_t TextAttr;

// Screen coordinates; an impossible rectangle is ignored. The cursor goes to its corner.
void ConsoleSetWindow(int X1, int Y1, int X2, int Y2);
void ConsoleGetWindow(int& X1, int& Y1, int& X2, int& Y2);

// The window and the cursor in screen coordinates, 1-based, and the bells rung. Read
// inline by ConsoleWindowIs, which the status line asks at every key; written by the
// console alone.
struct ConsoleRecord {
  int Left = 1;
  int Top = 1;
  int Right = ScreenColumns;
  int Bottom = ScreenRows;
  int Column = 1;
  int Row = 1;
  uint32_t Bells = 0;
};
extern ConsoleRecord ConsoleNow;

// Whether the current window is that rectangle (screen coordinates).
inline bool ConsoleWindowIs(int X1, int Y1, int X2, int Y2) {
  return ConsoleNow.Left == X1 && ConsoleNow.Top == Y1 && ConsoleNow.Right == X2 && ConsoleNow.Bottom == Y2;
}
void ConsoleClearWindow();
void ConsoleClearToEol();
// Only the low 8 bits of each value count; outside the window nothing moves.
void ConsoleGotoXY(int Column, int Row);
int ConsoleWhereX();
int ConsoleWhereY();

// BEL sounds, BS moves left (not in column 1) without erasing, LF moves down, CR to
// column 1; every other byte is stored with TextAttr and shown as its glyph.
void ConsoleWriteByte(uint8_t Ch);
void ConsoleWrite(std::string_view Text);
void ConsoleWriteInt(int32_t Value, int Width);

// Whether a key waits, without sleeping.
bool ConsoleKeyWaiting();
// Sleeps until input arrives or the next whole second of the clock; NowNs is a reading
// of it just taken.
void ConsoleWaitForInput(int64_t NowNs);
// A key test that, finding none, sleeps as ConsoleWaitForInput and looks again.
bool ConsoleKeyPressed();
uint8_t ConsoleReadKey();
// Line input with echo, BS and ESC editing; CR ends it. At most MaxLength bytes kept.
std::string ConsoleReadLine(std::size_t MaxLength);
void ConsoleDelay(uint32_t Ms);
void ConsoleReset();

// Ends the program on a failed file operation: the exit handler runs, then a one-line
// report naming Code and the file (its full path, as the door looked for it; Why adds
// what the number alone does not say) is written on the local console, on standard
// error and in the visit log; Code becomes the exit code.
[[noreturn]] void FatalIoError(int Code, std::string_view File, std::string_view Why = {});

// Number of BEL bytes written so far (the speaker, for tests and the terminal).
uint32_t ConsoleBellCount();

// SPDX-License-Identifier: MIT
// The sysop's screen under ncursesw, shared by the door's own terminal and by a
// monitor attached to a headless door: the 80 by 25 cells drawn as code page 437
// glyphs in their colours and blink, the PC cursor, the bell, and the terminal's keys
// turned into PC keys.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/console/ScreenChange.h"


// Where the keys go: an ordinary key as its byte, an extended key as its scan code.
struct KeySink {
  void (*Key)(uint8_t Ch) = nullptr;
  void (*Extended)(uint8_t ScanCode) = nullptr;
};

// Takes over the terminal on standard input and output. Raw: the terminal's signal
// keys (Ctrl-C, Ctrl-Z, Ctrl-\) arrive as keys. False, with the reason in Why, when
// the terminal cannot show the screen; nothing is then changed.
bool CursesScreenOpen(const KeySink& Sink, bool Raw, std::string& Why);
bool CursesScreenActive();  // open, not suspended, not hung up
// A resize of the terminal is waiting to be taken at the next draw.
bool CursesScreenResizeWaiting();
// The bells up to Count are taken as rung already (those of before the screen opened).
void CursesScreenBellsRung(uint32_t Count);
// The terminal hung up: nothing is drawn or read any more, and nothing is left on it.
void CursesScreenHungUp();
// Draws what changed since the last draw, at once.
void CursesScreenDraw(const ScreenPicture& Picture);
// Hands every waiting key to the sink; true when there was any.
bool CursesScreenReadKeys();
// Gives the terminal back, leaving rows 1..LastRow of the picture on it as text with
// the cursor at Column, Row.
void CursesScreenClose(const ScreenPicture& Picture, int LastRow, int Column, int Row);
// Gives the terminal to a child program with the picture left as text and the cursor
// where the picture's is, and takes it back (drawn afresh at the next draw).
void CursesScreenSuspend(const ScreenPicture& Picture);
void CursesScreenResume();

// Leaves the picture's cells on the plain terminal as coloured text: rows 1 to LastRow
// from the top, then the cursor at CursorColumn, CursorRow. No line end follows the
// last row, so a 25-row terminal does not scroll.
void PrintScreenAsText(const uint8_t* Memory, int LastRow, int CursorColumn, int CursorRow);

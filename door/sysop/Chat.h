// SPDX-License-Identifier: MIT
// The sysop's chat with the caller: the split screen, or line mode for a caller
// without ANSI.
#pragma once

#include <cstdint>

#include "door/Types.h"

// True from the start of a chat to its end; F10 is ignored meanwhile.
extern bool InChat;
extern uint8_t ChatScreen[4000];
extern uint8_t ChatRowBuffer[640];

// Runs a chat until the sysop's ESC, then repaints the screen both ends had before.
void ChatMode();
// Scrolls a half up so that its last four rows become its first four, in Colour:
// 15 is the sysop's half (rows 1-10), any other value the caller's (rows 12-21).
void ChatScrollHalf(int16_t Colour);
// Word wrap of a full line of a half when Ch is typed after it: the last word is erased
// from the screen and from Line and comes back in Carry, followed by Ch.
void ChatWrapWord(Str255& Line, Str255& Carry, uint8_t Ch);
// Line mode's output of a typed byte, carrying the last word to the next line in column 80.
void LineChatWrap(uint8_t Ch);

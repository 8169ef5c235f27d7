// SPDX-License-Identifier: MIT
// The output path: every text goes to the local emulator and, with a remote caller,
// byte for byte to the serial port.
#pragma once

#include <cstdint>

#include "door/Types.h"

void DoorPrint(const Str255& Text);
// DoorPrint of the text of one byte (the echo of a typed key), without making the text.
void DoorPrintChar(uint8_t Ch);
void DoorPrintLn(const Str255& Text);
void DoorSetColor(int16_t Fore, int16_t Back);
int16_t DoorForeColor();
int16_t DoorBackColor();
void DoorClearScreen();
void DoorGotoXY(int16_t Column, int16_t Row);
Str255 BuildColorSequence(int16_t Attr);
void LocalSetColor(int16_t Fore, int16_t Back);

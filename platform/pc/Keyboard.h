// SPDX-License-Identifier: MIT
// The PC keyboard buffer: ordinary keys as their byte; an extended key as 0 followed
// by its BIOS scan code.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t ScanF1 = 0x3B;
inline constexpr uint8_t ScanF6 = 0x40;
inline constexpr uint8_t ScanF7 = 0x41;
inline constexpr uint8_t ScanF8 = 0x42;
inline constexpr uint8_t ScanF9 = 0x43;
inline constexpr uint8_t ScanF10 = 0x44;
inline constexpr uint8_t ScanHome = 0x47;
inline constexpr uint8_t ScanUp = 0x48;
inline constexpr uint8_t ScanPgUp = 0x49;
inline constexpr uint8_t ScanLeft = 0x4B;
inline constexpr uint8_t ScanRight = 0x4D;
inline constexpr uint8_t ScanEnd = 0x4F;
inline constexpr uint8_t ScanDown = 0x50;
inline constexpr uint8_t ScanPgDn = 0x51;
inline constexpr uint8_t ScanIns = 0x52;
inline constexpr uint8_t ScanDel = 0x53;
inline constexpr uint8_t ScanAltD = 0x20;

// What the BIOS keyboard buffer holds: 15 keys. Pushing never drops a key; a source
// that can hold its keys back (a monitor's socket) gives no more than KeyboardRoom.
inline constexpr std::size_t KeyboardBufferBytes = 30;

void KeyboardPushKey(uint8_t Ch);
void KeyboardPushExtended(uint8_t ScanCode);
bool KeyboardHasKey();
// Bytes that fit before the buffer holds KeyboardBufferBytes.
std::size_t KeyboardRoom();
// The next byte; 0 when the buffer is empty.
uint8_t KeyboardPopByte();
void KeyboardClear();
// No keys typed and a keyboard attached, as at power-on.
void KeyboardReset();

// Whether a keyboard exists at all (false when the console runs headless); a local
// logon cannot be answered without one.
void SetKeyboardAttached(bool Attached);
bool KeyboardAttached();

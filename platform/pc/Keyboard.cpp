/*
 * Keeps typed bytes in one shared first-in, first-out queue; the attached flag beside it gates
 * neither pushes nor pops.
 */
#include "platform/pc/Keyboard.h"

#include <deque>

namespace {
struct {
  std::deque<uint8_t> Buffer;
  bool Attached = true;
} Keyboard = {};
}  // namespace

void KeyboardPushKey(uint8_t Ch) { Keyboard.Buffer.push_back(Ch); }

void KeyboardPushExtended(uint8_t ScanCode) {
  Keyboard.Buffer.push_back(0);
  Keyboard.Buffer.push_back(ScanCode);
}

bool KeyboardHasKey() { return !Keyboard.Buffer.empty(); }

std::size_t KeyboardRoom() {
  // Pushes are uncapped, so the test keeps the unsigned subtraction from wrapping: 28 held gives
  // 2, 31 gives 0.
  return Keyboard.Buffer.size() < KeyboardBufferBytes ? KeyboardBufferBytes - Keyboard.Buffer.size() : 0;
}

uint8_t KeyboardPopByte() {
  // An extended key's first byte is 0 too; KeyboardHasKey beforehand tells the two apart.
  if (Keyboard.Buffer.empty()) return 0;
  const uint8_t Ch = Keyboard.Buffer.front();
  Keyboard.Buffer.pop_front();
  return Ch;
}

void KeyboardClear() { Keyboard.Buffer.clear(); }

void SetKeyboardAttached(bool Attached) { Keyboard.Attached = Attached; }
bool KeyboardAttached() { return Keyboard.Attached; }

void KeyboardReset() { Keyboard = {}; }

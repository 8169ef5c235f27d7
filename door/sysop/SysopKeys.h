// The sysop's function keys.
#pragma once

#include <cstdint>

#include "door/sysop/Chat.h"

// Reads exactly one local key: an ordinary key is returned as its byte; an extended
// key (0 and a scan code) is acted on and 0 is returned.
uint8_t HandleSysopKey();

void RepaintScreen(const uint8_t* Copy);

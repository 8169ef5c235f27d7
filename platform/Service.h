// One place where the door's polling meets the operating system. Every platform
// entry point (port access, key test, tick read, delay, interrupt enable) calls
// PlatformService, which takes in input that has arrived and delivers pending
// interrupts. When the door finds nothing to do it calls PlatformWaitUntil, which
// flushes output and redraws the sysop's screen, then sleeps in the kernel until input
// or the deadline.
#pragma once

#include <cstdint>

// A service hook returns true when it took in new input (a key, a caller's byte).
using ServiceHook = bool (*)();
// An idle hook runs before the door sleeps: flush collected output, draw the screen.
using IdleHook = void (*)();

void AddServiceHook(ServiceHook Hook);
void AddIdleHook(IdleHook Hook);
void RemoveServiceHook(ServiceHook Hook);
void RemoveIdleHook(IdleHook Hook);

// Runs every service hook; true when any took in input.
bool PlatformService();

// Sleeps until DeadlineNs (clock reading) unless input is already there or arrives.
// Returns true when input arrived.
bool PlatformWaitUntil(int64_t DeadlineNs);

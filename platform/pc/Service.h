// SPDX-License-Identifier: MIT
// One place where the door's polling meets the operating system. Every platform
// entry point (port access, key test, tick read, delay, interrupt enable) calls
// PlatformService, which takes in input that has arrived and delivers pending
// interrupts. When the door finds nothing to do it calls PlatformWaitUntil, which
// flushes output and redraws the sysop's screen, then sleeps in the kernel until input
// or the deadline.
//
// Most entry points find nothing to do (a byte of output is five port accesses), so
// the service hooks run only when something has announced work with ServiceDue, every
// ServicePeriodCalls entry points otherwise, and always after a wait. Port accesses
// look for announced work but do not count towards the period: the driver re-enables
// interrupts after every byte, and every wait reads the ticks, so the period is still
// reached.
#pragma once

#include <cstdint>

// A service hook returns true when it took in new input (a key, a caller's byte).
using ServiceHook = bool (*)();
// An idle hook runs before the door sleeps: flush collected output, draw the screen.
using IdleHook = void (*)();

// Runs after every run of the service hooks, outside them, and may end the program
// (the process's check for a termination request; it throws).
using ServiceCheck = void (*)();
void SetServiceCheck(ServiceCheck Check);

void AddServiceHook(ServiceHook Hook);
void AddIdleHook(IdleHook Hook);
void RemoveServiceHook(ServiceHook Hook);
void RemoveIdleHook(IdleHook Hook);
void ServiceReset();

// Entry points after which the hooks run even when nobody announced work, so a hook
// that watches something unannounced (the time to redraw) still runs during long
// output, and a termination request is seen.
inline constexpr int ServicePeriodCalls = 1024;

// What the entry points look at before anything else; inline, since most of them
// find nothing to do. One counter: the entry points left until the hooks run, 0 when
// work is due. Constant-initialised, so usable from any static initialiser.
struct ServiceGate {
  int CallsLeft = 0;
  // While the hooks run, an entry point reached from inside them (an interrupt
  // handler's port access) can do no service work, so what is announced then is kept
  // here and is due when they end; the handler's accesses stay short meanwhile.
  int AfterRun = ServicePeriodCalls;
  int* Mark = &CallsLeft;  // where ServiceDue marks: CallsLeft, or AfterRun during a run
};
extern ServiceGate PlatformServiceGate;

// Runs every service hook now (one level deep: a call from inside a hook returns false).
bool RunServiceHooks();

// The hooks have work: the next entry point runs them. Called when input arrives,
// when a device's state changes so that a hook must act (an interrupt request, a
// transmitter holding bytes), and by a hook that must run again at the next entry point.
inline void ServiceDue() { *PlatformServiceGate.Mark = 0; }

// Runs the service hooks when they have work (see above); true when any took in input.
inline bool PlatformService() {
  if (--PlatformServiceGate.CallsLeft > 0) return false;
  return RunServiceHooks();
}

// The same for an entry point that does not count towards the period (a port access).
inline bool PlatformServiceIfDue() {
  if (PlatformServiceGate.CallsLeft > 0) return false;
  return RunServiceHooks();
}

// The door's sleeps so far (calls of PlatformWaitUntil): a hook that runs after one
// knows the door has just woken. The monitors' hook asks at every service pass, so it is
// read inline.
extern uint64_t PlatformWaits;
inline uint64_t PlatformWaitCount() { return PlatformWaits; }

// Sleeps until DeadlineNs (clock reading) unless input is already there or arrives.
// Returns true when input arrived. The hooks run before the sleep when work is due,
// and always after it. NowNs: the caller's reading of the clock, just taken; the wait
// is counted from it, so it may end later than DeadlineNs by as long as the hooks and
// the flush before the sleep take.
bool PlatformWaitUntil(int64_t DeadlineNs, int64_t NowNs);
// The same with a reading of its own.
bool PlatformWaitUntil(int64_t DeadlineNs);

// The clock's waits: input keeps being taken in and interrupts delivered meanwhile.

// The BIOS tick word at 0040:006C: ticks since midnight, low 16 bits. A read that
// would repeat the value returned last sleeps until the next tick or input first, so a
// loop that counts changes sees every tick without spinning.
uint16_t BiosTickCount();
// The same word as it stands, never waiting: the mark a count of changes starts from.
// A BiosTickCount that follows sleeps until the word moves on.
uint16_t BiosTickPeek();

// Waits Ms milliseconds; input keeps being taken in and interrupts delivered meanwhile.
void DelayMs(uint32_t Ms);

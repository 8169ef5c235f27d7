// SPDX-License-Identifier: MIT
// The kernel wait behind the door's polls: descriptors watched with poll(2).
#pragma once

#include <cstdint>

#include "platform/pc/Clock.h"

using PollCallback = void (*)(int Fd, short Revents, void* Ctx);

// Watches Fd for Events (POLLIN, POLLOUT); Callback runs when poll reports it.
void PollWatch(int Fd, short Events, PollCallback Callback, void* Ctx);
void PollSetEvents(int Fd, short Events);
void PollUnwatch(int Fd);

// Blocks until a watched descriptor is ready (its callback has then run) or the
// real-time clock reaches DeadlineNs, NowNs being its reading now. The clock backend of
// the real machine.
void PollWaitUntilNs(int64_t DeadlineNs, int64_t NowNs);
// Ends the current or the next wait at once; safe to call from a signal handler, so a
// signal that arrives just before the door goes to sleep is not slept through.
void PollWakeFromSignal();
// A wait's poll without waiting: the callbacks of the descriptors ready now run.
void PollLook();
// Local time in nanoseconds since the epoch, shifted so that days begin at local midnight.
int64_t RealClockNowNs();
// The kernel's monotonic clock, for the waits that are kernel waits of their own (a
// program without the door's clock, the last screen's drain at the end).
int64_t RealMonotonicNs();
// The real machine's clock: RealClockNowNs, PollWaitUntilNs and RealMonotonicNs.
ClockBackend RealClockBackend();
// Number of kernel waits so far (for measuring wake-ups; the lines' look asks at every
// service pass, so it is read inline).
extern uint64_t PollWaits;
inline uint64_t PollWaitCount() { return PollWaits; }

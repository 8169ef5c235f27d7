// SPDX-License-Identifier: MIT
// The kernel wait behind the door's polls: descriptors watched with poll(2).
#pragma once

#include <cstdint>

using PollCallback = void (*)(int Fd, short Revents, void* Ctx);

// Watches Fd for Events (POLLIN, POLLOUT); Callback runs when poll reports it.
void PollWatch(int Fd, short Events, PollCallback Callback, void* Ctx);
void PollSetEvents(int Fd, short Events);
void PollUnwatch(int Fd);

// Blocks until a watched descriptor is ready (its callback has then run) or the
// real-time clock reaches DeadlineNs. The clock backend of the real machine.
void PollWaitUntilNs(int64_t DeadlineNs);
// Ends the current or the next wait at once; safe to call from a signal handler, so a
// signal that arrives just before the door goes to sleep is not slept through.
void PollWakeFromSignal();
// A wait's poll without waiting: the callbacks of the descriptors ready now run.
void PollLook();
// Local time in nanoseconds since the epoch, shifted so that days begin at local midnight.
int64_t RealClockNowNs();
// Number of kernel waits so far (for measuring wake-ups).
uint64_t PollWaitCount();
// Number of looks without waiting so far.
uint64_t PollLookCount();

// SPDX-License-Identifier: MIT
#include "platform/linux/EndCleanup.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace {
struct EndCleanup {
  void (*FromSignal)() = nullptr;
  void (*AtExit)() = nullptr;
};
constexpr int CleanupsMax = 8;
EndCleanup Cleanups[CleanupsMax];
// Entries are written before the count that makes them visible to a signal handler.
std::atomic<int> CleanupCount{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool ExitHandlerRegistered = false;

void RunAtExit() {
  for (int I = CleanupCount.load() - 1; I >= 0; --I)
    if (Cleanups[I].AtExit != nullptr) Cleanups[I].AtExit();
}

bool EndsTheProcess(int Signal) {
  switch (Signal) {
    case SIGKILL: case SIGSTOP:                              // cannot be caught
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:  // ignored by default
    case SIGTSTP: case SIGTTIN: case SIGTTOU:                // stop, not end
      return false;
  }
  // The C library keeps the few below SIGRTMIN for its threads.
  return Signal < 32 || (Signal >= SIGRTMIN && Signal <= SIGRTMAX);
}
bool ReportsACrash(int Signal) {
  return Signal == SIGSEGV || Signal == SIGBUS || Signal == SIGILL || Signal == SIGFPE || Signal == SIGABRT ||
         Signal == SIGTRAP || Signal == SIGSYS;
}
struct sigaction PreviousEnding[NSIG];
bool CaughtEnding[NSIG] = {};
// A crash by stack overflow leaves no stack to run the handler on.
alignas(16) char SignalStack[64 * 1024];

// Runs with the signal blocked and its action reset to the default: once it returns the
// raised signal (or, for a crash, the faulting instruction again) ends the process.
void OnEndingSignal(int Signal) {
  for (int I = CleanupCount.load() - 1; I >= 0; --I)
    if (Cleanups[I].FromSignal != nullptr) Cleanups[I].FromSignal();
  raise(Signal);
}
}  // namespace

void AddEndCleanup(void (*FromSignal)(), void (*AtExit)()) {
  const int Count = CleanupCount.load();
  for (int I = 0; I < Count; ++I)
    if (Cleanups[I].FromSignal == FromSignal && Cleanups[I].AtExit == AtExit) return;
  if (Count == CleanupsMax) std::abort();  // a fixed set of concerns; more is a fault of the program
  Cleanups[Count] = {FromSignal, AtExit};
  CleanupCount.store(Count + 1);
  if (!ExitHandlerRegistered) {
    std::atexit(RunAtExit);
    ExitHandlerRegistered = true;
  }
}

void CatchEndingSignals() {
  stack_t Stack{};
  Stack.ss_sp = SignalStack;
  Stack.ss_size = sizeof SignalStack;
  sigaltstack(&Stack, nullptr);
  struct sigaction Sa{};
  sigemptyset(&Sa.sa_mask);
  Sa.sa_handler = OnEndingSignal;
  Sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    if (CaughtEnding[Signal] || !EndsTheProcess(Signal)) continue;
    struct sigaction Now{};
    if (sigaction(Signal, nullptr, &Now) != 0) continue;
    if ((Now.sa_flags & SA_SIGINFO) != 0 || (Now.sa_handler != SIG_DFL && !(Now.sa_handler == SIG_IGN && ReportsACrash(Signal))))
      continue;
    CaughtEnding[Signal] = sigaction(Signal, &Sa, &PreviousEnding[Signal]) == 0;
  }
}

void ReleaseEndingSignals() {
  for (int Signal = 1; Signal < NSIG; ++Signal)
    if (CaughtEnding[Signal]) {
      sigaction(Signal, &PreviousEnding[Signal], nullptr);
      CaughtEnding[Signal] = false;
    }
}

/*
 * Runs registered hooks in the order they were added, and sleeps only when a first service pass
 * finds no input.
 */
#include "platform/Service.h"

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "platform/Process.h"

namespace {
struct {
  std::vector<ServiceHook> ServiceHooks;
  std::vector<IdleHook> IdleHooks;
  bool InService = false;
} Svc = {};
}  // namespace

void AddServiceHook(ServiceHook Hook) { Svc.ServiceHooks.push_back(Hook); }
void AddIdleHook(IdleHook Hook) { Svc.IdleHooks.push_back(Hook); }
void RemoveServiceHook(ServiceHook Hook) { std::erase(Svc.ServiceHooks, Hook); }
void RemoveIdleHook(IdleHook Hook) { std::erase(Svc.IdleHooks, Hook); }

bool PlatformService() {
  // An interrupt handler reaches port accesses, which call back here; one level is enough.
  if (Svc.InService) return false;
  Svc.InService = true;
  bool Input = false;
  // Indexing stays valid if a hook adds another and the vector reallocates; |= calls each hook
  // even after one reported input.
  for (std::size_t I = 0; I < Svc.ServiceHooks.size(); ++I) Input |= Svc.ServiceHooks[I]();
  Svc.InService = false;
  // Halt leaves by exception, so InService is cleared first; otherwise later calls would return at
  // once.
  if (TerminateRequested()) Halt(0);
  return Input;
}

bool PlatformWaitUntil(int64_t DeadlineNs) {
  if (PlatformService()) return true;
  for (std::size_t I = 0; I < Svc.IdleHooks.size(); ++I) Svc.IdleHooks[I]();
  ClockWaitUntilNs(DeadlineNs);
  return PlatformService();
}

#include "platform/pc/Service.h"

#include <algorithm>
#include <vector>

#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"

ServiceGate PlatformServiceGate = {};

namespace {
struct {
  std::vector<ServiceHook> ServiceHooks;
  std::vector<IdleHook> IdleHooks;
  bool InService = false;
  uint64_t Waits = 0;
} Svc = {};
}  // namespace

void AddServiceHook(ServiceHook Hook) {
  Svc.ServiceHooks.push_back(Hook);
  ServiceDue();
}
void AddIdleHook(IdleHook Hook) { Svc.IdleHooks.push_back(Hook); }
void RemoveServiceHook(ServiceHook Hook) { std::erase(Svc.ServiceHooks, Hook); }
void RemoveIdleHook(IdleHook Hook) { std::erase(Svc.IdleHooks, Hook); }

namespace {
// One run of the hooks; also when a hook ends the program (Halt throws).
struct RunScope {
  RunScope() {
    Svc.InService = true;
    // What the hooks (or the handlers they call) announce is for the next entry point.
    PlatformServiceGate.CallsLeft = ServicePeriodCalls;
    PlatformServiceGate.AfterRun = ServicePeriodCalls;
    PlatformServiceGate.Mark = &PlatformServiceGate.AfterRun;
  }
  ~RunScope() {
    PlatformServiceGate.Mark = &PlatformServiceGate.CallsLeft;
    if (PlatformServiceGate.AfterRun == 0) PlatformServiceGate.CallsLeft = 0;
    Svc.InService = false;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};
}  // namespace

bool RunServiceHooks() {
  // An interrupt handler reaches port accesses, which call back here; one level is enough.
  if (Svc.InService) return false;
  bool Input = false;
  {
    RunScope Scope;
    for (std::size_t I = 0; I < Svc.ServiceHooks.size(); ++I) Input |= Svc.ServiceHooks[I]();
  }
  if (TerminateRequested()) Halt(0, EndReason::Terminated);
  return Input;
}

uint64_t PlatformWaitCount() { return Svc.Waits; }

bool PlatformWaitUntil(int64_t DeadlineNs) {
  // Work announced before the sleep is done first, and input it takes in ends the wait
  // at once. Without any, a pass here would find nothing the kernel wait does not:
  // the wait is the lines' look, and the hooks run after it.
  if (PlatformServiceGate.CallsLeft <= 0 && RunServiceHooks()) return true;
  for (std::size_t I = 0; I < Svc.IdleHooks.size(); ++I) Svc.IdleHooks[I]();
  ++Svc.Waits;
  ClockWaitUntilNs(DeadlineNs);
  return RunServiceHooks();
}

#include "platform/pc/Service.h"

#include <algorithm>
#include <vector>

#include "platform/pc/Clock.h"

ServiceGate PlatformServiceGate = {};
constinit uint64_t PlatformWaits = 0;

namespace {
struct {
  std::vector<ServiceHook> ServiceHooks;
  std::vector<IdleHook> IdleHooks;
  bool InService = false;
} Svc = {};
// Apart from Svc and constant-initialised, since a static initialiser sets it.
constinit ServiceCheck Check = nullptr;
}  // namespace

void AddServiceHook(ServiceHook Hook) {
  Svc.ServiceHooks.push_back(Hook);
  ServiceDue();
}
void SetServiceCheck(ServiceCheck NewCheck) { Check = NewCheck; }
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
  if (Check != nullptr) Check();
  return Input;
}

bool PlatformWaitUntil(int64_t DeadlineNs, int64_t NowNs) {
  // Work announced before the sleep is done first, and input it takes in ends the wait
  // at once. Without any, a pass here would find nothing the kernel wait does not:
  // the wait is the lines' look, and the hooks run after it.
  if (PlatformServiceGate.CallsLeft <= 0 && RunServiceHooks()) return true;
  for (std::size_t I = 0; I < Svc.IdleHooks.size(); ++I) Svc.IdleHooks[I]();
  ++PlatformWaits;
  ClockWaitUntilNs(DeadlineNs, NowNs);
  return RunServiceHooks();
}

bool PlatformWaitUntil(int64_t DeadlineNs) { return PlatformWaitUntil(DeadlineNs, ClockNowNs()); }

uint16_t BiosTickCount() {
  PlatformService();
  int64_t Now = ClockNowNs();
  int64_t Tick = TicksAt(Now);
  if (int64_t Last = 0; ClockTickReadBefore(Last) && Tick == Last) {
    // Nothing new to see: sleep until the next tick or until input arrives.
    PlatformWaitUntil(TickStartNs(Tick + 1), Now);
    Tick = TicksAt(ClockNowNs());
  }
  ClockNoteTickRead(Tick);
  return static_cast<uint16_t>(Tick % 0x1800B0);
}

uint16_t BiosTickPeek() {
  PlatformService();
  const int64_t Tick = TicksAt(ClockNowNs());
  ClockNoteTickRead(Tick);
  return static_cast<uint16_t>(Tick % 0x1800B0);
}

void DelayMs(uint32_t Ms) {
  int64_t Deadline = ClockNowNs() + static_cast<int64_t>(Ms) * 1'000'000;
  PlatformService();
  for (int64_t Now; ClockCanWait() && (Now = ClockNowNs()) < Deadline;) PlatformWaitUntil(Deadline, Now);
}

// No hooks registered and no pass running. The check stays: a static initialiser set it.
void ServiceReset() {
  Svc = {};
  PlatformWaits = 0;
  PlatformServiceGate.CallsLeft = 0;
  PlatformServiceGate.AfterRun = ServicePeriodCalls;
  PlatformServiceGate.Mark = &PlatformServiceGate.CallsLeft;
}

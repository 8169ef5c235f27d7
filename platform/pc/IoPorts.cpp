#include "platform/pc/IoPorts.h"

#include "platform/pc/ComHardware.h"
#include "platform/pc/Pic8259.h"

namespace {
// Nobody drives the data lines: reads float high, writes go nowhere.
uint8_t FloatingRead(void*, uint16_t) { return 0xFF; }
void FloatingWrite(void*, uint16_t, uint8_t) {}

// Plain data only, so the bus is usable from any static initialiser.
struct {
  int DeviceCount = 0;
  PortObserver Observer = nullptr;
  bool Fitted = false;
} Bus = {};

// The devices on the board are fitted on the first access, so they are always there
// when the door looks and need no start-up call.
void FitBoard() {
  if (Bus.Fitted) return;
  Bus.Fitted = true;
  PicInstall();
  ComHardwareInstall();
  PortBus.Plain = Bus.Observer == nullptr;
}
}  // namespace

PortBusDecode PortBus = {{FloatingRead}, {FloatingWrite}, {nullptr}, {}, false};

void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx) {
  if (Bus.DeviceCount == MaxPortDevices || First > Last) return;
  const int Slot = ++Bus.DeviceCount;
  PortBus.Readers[Slot] = Reader != nullptr ? Reader : FloatingRead;
  PortBus.Writers[Slot] = Writer != nullptr ? Writer : FloatingWrite;
  PortBus.Ctxs[Slot] = Ctx;
  for (uint32_t Port = First; Port <= Last; ++Port) PortBus.Claim[Port] = static_cast<uint8_t>(Bus.DeviceCount);
}

void SetPortObserver(PortObserver Observer) {
  Bus.Observer = Observer;
  PortBus.Plain = Bus.Fitted && Observer == nullptr;
}

uint8_t PortInWatched(uint16_t Port) {
  FitBoard();
  PlatformServiceIfDue();
  const uint8_t Slot = PortBus.Claim[Port];
  const uint8_t Value = PortBus.Readers[Slot](PortBus.Ctxs[Slot], Port);
  if (Bus.Observer != nullptr) Bus.Observer(false, Port, Value);
  return Value;
}

void PortOutWatched(uint16_t Port, uint8_t Value) {
  FitBoard();
  PlatformServiceIfDue();
  const uint8_t Slot = PortBus.Claim[Port];
  PortBus.Writers[Slot](PortBus.Ctxs[Slot], Port, Value);
  if (Bus.Observer != nullptr) Bus.Observer(true, Port, Value);
}

// The bus as at power-on: nothing claims a port and the board is fitted again on the
// next access. Goes with PicReset, ComHardwareReset and ServiceReset, whose devices and
// hooks the fitting puts back.
void PortBusReset() {
  Bus = {};
  for (int I = 1; I <= MaxPortDevices; ++I) {
    PortBus.Readers[I] = nullptr;
    PortBus.Writers[I] = nullptr;
    PortBus.Ctxs[I] = nullptr;
  }
  for (uint8_t& C : PortBus.Claim) C = 0;
  PortBus.Plain = false;
}

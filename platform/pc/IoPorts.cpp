#include "platform/pc/IoPorts.h"

#include "platform/pc/ComHardware.h"
#include "platform/pc/Pic8259.h"

namespace {
// Nobody drives the data lines: reads float high, writes go nowhere.
uint8_t FloatingRead(void*, uint16_t) { return 0xFF; }
void FloatingWrite(void*, uint16_t, uint8_t) {}

uint8_t WatchedRead(void*, uint16_t Port);
void WatchedWrite(void*, uint16_t Port, uint8_t Value);

// Plain data only, so the bus is usable from any static initialiser.
struct {
  int DeviceCount = 0;
  PortObserver Observer = nullptr;
  bool Fitted = false;
  // Each slot's device accessors; the decode's tables hold them while the bus is plain.
  PortReader Readers[MaxPortDevices + 1] = {FloatingRead};
  PortWriter Writers[MaxPortDevices + 1] = {FloatingWrite};
} Bus = {};

bool Plain() { return Bus.Fitted && Bus.Observer == nullptr; }

// The decode's accessors of Slot: the device's own on a plain bus, else the watched ones.
void Decode(int Slot) {
  PortBus.Readers[Slot] = Plain() ? Bus.Readers[Slot] : WatchedRead;
  PortBus.Writers[Slot] = Plain() ? Bus.Writers[Slot] : WatchedWrite;
}

void DecodeAll() {
  for (int Slot = 0; Slot <= Bus.DeviceCount; ++Slot) Decode(Slot);
}

// The devices on the board are fitted on the first access, so they are always there
// when the door looks and need no start-up call. The service the access has run came
// before them: it runs again now if the fitting gave it work.
void FitBoard() {
  if (Bus.Fitted) return;
  Bus.Fitted = true;
  PicInstall();
  ComHardwareInstall();
  DecodeAll();
  PlatformServiceIfDue();
}

uint8_t WatchedRead(void*, uint16_t Port) {
  FitBoard();
  const uint8_t Slot = PortBus.Claim[Port];
  const uint8_t Value = Bus.Readers[Slot](PortBus.Ctxs[Slot], Port);
  if (Bus.Observer != nullptr) Bus.Observer(false, Port, Value);
  return Value;
}

void WatchedWrite(void*, uint16_t Port, uint8_t Value) {
  FitBoard();
  const uint8_t Slot = PortBus.Claim[Port];
  Bus.Writers[Slot](PortBus.Ctxs[Slot], Port, Value);
  if (Bus.Observer != nullptr) Bus.Observer(true, Port, Value);
}
}  // namespace

PortBusDecode PortBus = {{WatchedRead}, {WatchedWrite}, {nullptr}, {}};

void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx) {
  if (Bus.DeviceCount == MaxPortDevices || First > Last) return;
  const int Slot = ++Bus.DeviceCount;
  Bus.Readers[Slot] = Reader != nullptr ? Reader : FloatingRead;
  Bus.Writers[Slot] = Writer != nullptr ? Writer : FloatingWrite;
  PortBus.Ctxs[Slot] = Ctx;
  Decode(Slot);
  for (uint32_t Port = First; Port <= Last; ++Port) PortBus.Claim[Port] = static_cast<uint8_t>(Bus.DeviceCount);
}

void SetPortObserver(PortObserver Observer) {
  Bus.Observer = Observer;
  DecodeAll();
}

// The bus as at power-on: nothing claims a port and the board is fitted again on the
// next access. Goes with PicReset, ComHardwareReset and ServiceReset, whose devices and
// hooks the fitting puts back.
void PortBusReset() {
  Bus = {};
  for (int I = 0; I <= MaxPortDevices; ++I) {
    PortBus.Readers[I] = nullptr;
    PortBus.Writers[I] = nullptr;
    PortBus.Ctxs[I] = nullptr;
  }
  Decode(0);
  for (uint8_t& C : PortBus.Claim) C = 0;
}

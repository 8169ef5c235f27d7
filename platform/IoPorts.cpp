#include "platform/IoPorts.h"

#include "platform/ComHardware.h"
#include "platform/Pic8259.h"

namespace {
// Nobody drives the data lines: reads float high, writes go nowhere.
uint8_t FloatingRead(void*, uint16_t) { return 0xFF; }
void FloatingWrite(void*, uint16_t, uint8_t) {}

// The whole-way slot: an access routed to it goes through the full path.
uint8_t WholeWayRead(void*, uint16_t Port) { return PortInFull(Port); }
void WholeWayWrite(void*, uint16_t Port, uint8_t Value) { PortOutFull(Port, Value); }

// Plain data only, so the bus is usable from any static initialiser.
struct {
  int DeviceCount = 0;
  PortObserver Observer = nullptr;
  bool Fitted = false;
  uint8_t Claim[65536] = {};  // slot of the device that claims each port, 0 for none
} Bus = {};

uint8_t ClaimedSlot(uint32_t Port) { return Bus.Claim[Port] != 0 ? Bus.Claim[Port] : PortFloatingSlot; }

// Routes First..Last to their devices while the bus is plain, the whole way otherwise,
// and gives the service gate the route for when nothing is due.
void Route(uint32_t First, uint32_t Last) {
  const bool Plain = Bus.Fitted && Bus.Observer == nullptr;
  for (uint32_t Port = First; Port <= Last; ++Port)
    PortBus.Route[Port] = static_cast<uint16_t>((Plain ? ClaimedSlot(Port) : PortWholeWaySlot) * sizeof(PortDevice));
  PlatformServiceGate.PortRouteIdle = PortBus.Route;
  if (PlatformServiceGate.CallsLeft > 0) PlatformServiceGate.PortRoute = PortBus.Route;
}

// The devices on the board are fitted on the first access, so they are always there
// when the door looks and need no start-up call.
void FitBoard() {
  if (Bus.Fitted) return;
  Bus.Fitted = true;
  PicInstall();
  ComHardwareInstall();
  Route(0, 0xFFFF);
}
}  // namespace

uint16_t PortRouteWholeWay[65536] = {};  // every port to slot 0; in zeroed memory, not in the file
PortBusDecode PortBus = {{{{}, WholeWayRead, WholeWayWrite, nullptr}, {{}, FloatingRead, FloatingWrite, nullptr}}, {}};

const PortDevice& PortClaimant(uint16_t Port) { return PortBus.Devices[ClaimedSlot(Port)]; }

uint8_t PortInFull(uint16_t Port) {
  FitBoard();
  PlatformServiceIfDue();
  const PortDevice& D = PortClaimant(Port);
  const uint8_t Value = D.Reader(D.Ctx, Port);
  if (Bus.Observer != nullptr) Bus.Observer(false, Port, Value);
  return Value;
}

void PortOutFull(uint16_t Port, uint8_t Value) {
  FitBoard();
  PlatformServiceIfDue();
  const PortDevice& D = PortClaimant(Port);
  D.Writer(D.Ctx, Port, Value);
  if (Bus.Observer != nullptr) Bus.Observer(true, Port, Value);
}

PortLatch* RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx) {
  if (Bus.DeviceCount == MaxPortDevices || First > Last) return nullptr;
  ++Bus.DeviceCount;
  const auto Slot = static_cast<uint8_t>(PortFloatingSlot + Bus.DeviceCount);
  PortDevice& D = PortBus.Devices[Slot];
  D = PortDevice{{}, Reader != nullptr ? Reader : FloatingRead, Writer != nullptr ? Writer : FloatingWrite, Ctx};
  for (uint32_t Port = First; Port <= Last; ++Port) Bus.Claim[Port] = Slot;
  Route(First, Last);
  return &D.Latch;
}

void SetPortObserver(PortObserver Observer) {
  Bus.Observer = Observer;
  Route(0, 0xFFFF);
}

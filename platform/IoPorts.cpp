#include "platform/IoPorts.h"

#include "platform/ComHardware.h"
#include "platform/Pic8259.h"
#include "platform/Service.h"

namespace {
struct PortRange {
  uint16_t First = 0;
  uint16_t Last = 0;
  PortReader Reader = nullptr;
  PortWriter Writer = nullptr;
  void* Ctx = nullptr;
};

// The UARTs claim a range per register, 32 in all.
constexpr int MaxRanges = 64;

// Nobody drives the data lines: reads float high, writes go nowhere.
uint8_t FloatingRead(void*, uint16_t) { return 0xFF; }
void FloatingWrite(void*, uint16_t, uint8_t) {}

// Plain data only, so the bus is usable from any static initialiser. Owner holds, for
// every port address, the index of the range that claims it; range 0 is the floating bus.
struct {
  PortRange Ranges[MaxRanges + 1] = {{0x0000, 0xFFFF, FloatingRead, FloatingWrite, nullptr}};
  int RangeCount = 0;
  uint8_t Owner[65536] = {};
  PortObserver Observer = nullptr;
  bool Fitted = false;
  // Fitted and no observer: an access at an entry point with nothing due is only the
  // device's own work.
  bool Plain = false;
} Bus = {};

// The devices on the board are fitted on the first access, so they are always there
// when the door looks and need no start-up call.
void FitBoard() {
  if (Bus.Fitted) return;
  Bus.Fitted = true;
  Bus.Plain = Bus.Observer == nullptr;
  PicInstall();
  ComHardwareInstall();
}

// Most accesses find nothing due at the entry point and no observer on the bus; the
// rest take the whole way.
bool ShortPath() { return Bus.Plain && --PlatformServiceGate.CallsLeft > 0; }

[[gnu::noinline]] uint8_t PortInFull(uint16_t Port) {
  FitBoard();
  PlatformService();
  const PortRange& Range = Bus.Ranges[Bus.Owner[Port]];
  const uint8_t Value = Range.Reader(Range.Ctx, Port);
  if (Bus.Observer != nullptr) Bus.Observer(false, Port, Value);
  return Value;
}

[[gnu::noinline]] void PortOutFull(uint16_t Port, uint8_t Value) {
  FitBoard();
  PlatformService();
  const PortRange& Range = Bus.Ranges[Bus.Owner[Port]];
  Range.Writer(Range.Ctx, Port, Value);
  if (Bus.Observer != nullptr) Bus.Observer(true, Port, Value);
}
}  // namespace

void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx) {
  if (Bus.RangeCount == MaxRanges || First > Last) return;
  ++Bus.RangeCount;
  Bus.Ranges[Bus.RangeCount] = PortRange{First, Last, Reader != nullptr ? Reader : FloatingRead,
                                         Writer != nullptr ? Writer : FloatingWrite, Ctx};
  for (uint32_t Port = First; Port <= Last; ++Port) Bus.Owner[Port] = static_cast<uint8_t>(Bus.RangeCount);
}

void SetPortObserver(PortObserver Observer) {
  Bus.Observer = Observer;
  Bus.Plain = Bus.Fitted && Observer == nullptr;
}

uint8_t PortIn(uint16_t Port) {
  if (!ShortPath()) return PortInFull(Port);
  const PortRange& Range = Bus.Ranges[Bus.Owner[Port]];
  return Range.Reader(Range.Ctx, Port);
}

void PortOut(uint16_t Port, uint8_t Value) {
  if (!ShortPath()) return PortOutFull(Port, Value);
  const PortRange& Range = Bus.Ranges[Bus.Owner[Port]];
  Range.Writer(Range.Ctx, Port, Value);
}

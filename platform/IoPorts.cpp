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

constexpr int MaxRanges = 32;

// Plain data only, so the bus is usable from any static initialiser. Owner holds, for
// every port address, 1 + the index of the range that claims it (0: nobody).
struct {
  PortRange Ranges[MaxRanges] = {};
  int RangeCount = 0;
  uint8_t Owner[65536] = {};
  PortObserver Observer = nullptr;
} Bus = {};

const PortRange* FindRange(uint16_t Port) {
  const uint8_t Owner = Bus.Owner[Port];
  return Owner != 0 ? &Bus.Ranges[Owner - 1] : nullptr;
}

// The devices on the board are fitted on the first access, so they are always there
// when the door looks and need no start-up call.
void FitBoard() {
  static bool Fitted = false;
  if (Fitted) return;
  Fitted = true;
  PicInstall();
  ComHardwareInstall();
}
}  // namespace

void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx) {
  if (Bus.RangeCount == MaxRanges || First > Last) return;
  Bus.Ranges[Bus.RangeCount++] = PortRange{First, Last, Reader, Writer, Ctx};
  for (uint32_t Port = First; Port <= Last; ++Port) Bus.Owner[Port] = static_cast<uint8_t>(Bus.RangeCount);
}

void SetPortObserver(PortObserver Observer) { Bus.Observer = Observer; }

uint8_t PortIn(uint16_t Port) {
  FitBoard();
  PlatformService();
  const PortRange* Range = FindRange(Port);
  const uint8_t Value = Range != nullptr && Range->Reader != nullptr ? Range->Reader(Range->Ctx, Port) : 0xFF;
  if (Bus.Observer != nullptr) Bus.Observer(false, Port, Value);
  return Value;
}

void PortOut(uint16_t Port, uint8_t Value) {
  FitBoard();
  PlatformService();
  const PortRange* Range = FindRange(Port);
  if (Range != nullptr && Range->Writer != nullptr) Range->Writer(Range->Ctx, Port, Value);
  if (Bus.Observer != nullptr) Bus.Observer(true, Port, Value);
}

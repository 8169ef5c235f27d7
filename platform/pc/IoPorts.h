// SPDX-License-Identifier: MIT
// The PC's I/O port bus: one byte in or out by port address. Devices claim port
// ranges; a port no device claims reads 0xFF (the bus floats high) and ignores writes.
// Every access is a platform entry point: work that is due (input taken in, interrupts
// delivered) is done before the access itself.
#pragma once

#include <cstdint>

#include "platform/pc/Service.h"

// A device's side of the bus. Ctx is handed back on every access.
using PortReader = uint8_t (*)(void* Ctx, uint16_t Port);
using PortWriter = void (*)(void* Ctx, uint16_t Port, uint8_t Value);

// Claims ports First..Last (inclusive). A later claim of the same port wins.
void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx);

// Sees every access after it has happened (a bus analyser, for tests).
using PortObserver = void (*)(bool Write, uint16_t Port, uint8_t Value);
void SetPortObserver(PortObserver Observer);
void PortBusReset();

// The bus's decode, read by the accesses below, which are inline: the driver makes
// five of them for every byte it sends. A device's reader, writer and context sit in
// three tables at the same slot, so an access indexes them directly. Until the board
// is fitted, and while an observer listens, every slot's reader and writer are the
// bus's own watched ones, which fit the board, call the device and tell the observer;
// so a plain access needs no check of its own.
inline constexpr int MaxPortDevices = 64;  // the UARTs claim a port per register, 32 in all
struct PortBusDecode {
  // Slot 0 is the floating bus.
  PortReader Readers[MaxPortDevices + 1] = {};
  PortWriter Writers[MaxPortDevices + 1] = {};
  void* Ctxs[MaxPortDevices + 1] = {};
  uint8_t Claim[65536] = {};  // the slot of the device claiming each port
};
extern PortBusDecode PortBus;

inline uint8_t PortIn(uint16_t Port) {
  PlatformServiceIfDue();
  const uint8_t Slot = PortBus.Claim[Port];
  return PortBus.Readers[Slot](PortBus.Ctxs[Slot], Port);
}

inline void PortOut(uint16_t Port, uint8_t Value) {
  PlatformServiceIfDue();
  const uint8_t Slot = PortBus.Claim[Port];
  PortBus.Writers[Slot](PortBus.Ctxs[Slot], Port, Value);
}

// The PC's I/O port bus: one byte in or out by port address. Devices claim port
// ranges; a port no device claims reads 0xFF (the bus floats high) and ignores writes.
// Every access is a platform entry point: input that has arrived is taken in and
// pending interrupts are delivered before the access itself.
#pragma once

#include <cstdint>

#include "platform/Service.h"

// A device's side of the bus. Ctx is handed back on every access.
using PortReader = uint8_t (*)(void* Ctx, uint16_t Port);
using PortWriter = void (*)(void* Ctx, uint16_t Port, uint8_t Value);

// A byte posted by the bus into a device's buffer. Its own type, not a character
// type, so that the compiler need not assume a posted store changed every variable of
// the door and the bus around it.
enum class PortPostedByte : uint8_t {};
// The count of a buffer nothing is posted to (its room is 0).
inline int PortNoPosts = 0;

// What a device's register reads as while a read of it changes nothing, kept current
// by the device, so that such a read (a driver polling a status register) is answered
// by the bus without calling the device. Likewise a write of the value it holds (under
// WriteMask) while WritePlain: a write that would change nothing. And posted writes:
// while *PostCount is below PostRoom, a write is stored at Posts[*PostCount] and
// counted, in the device's own buffer, where all that the write would do is that.
struct PortLatch {
  uint8_t Value = 0;
  uint8_t WriteMask = 0xFF;
  bool ReadPlain = false;
  bool WritePlain = false;
  int PostRoom = 0;
  PortPostedByte* Posts = nullptr;
  int* PostCount = &PortNoPosts;
};

// Claims ports First..Last (inclusive). A later claim of the same port wins. Returns the
// range's latch for the device to keep (all plain flags clear until it sets them), or
// nullptr when the bus has no room for another device.
PortLatch* RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx);

// Sees every access after it has happened (a bus analyser, for tests).
using PortObserver = void (*)(bool Write, uint16_t Port, uint8_t Value);
void SetPortObserver(PortObserver Observer);

// The bus's decode, which the accesses below read inline: the driver makes several
// accesses for every byte it sends, and most find nothing due at the entry point.
// A slot is one cache line.
struct alignas(64) PortDevice {
  PortLatch Latch = {};
  PortReader Reader = nullptr;
  PortWriter Writer = nullptr;
  void* Ctx = nullptr;
};
inline constexpr int MaxPortDevices = 64;  // the UARTs claim a port per register, 32 in all
// Slot 0 takes an access the whole way (below); slot 1 is the floating bus; the
// claiming devices follow.
inline constexpr uint8_t PortWholeWaySlot = 0;
inline constexpr uint8_t PortFloatingSlot = 1;
struct PortBusDecode {
  PortDevice Devices[MaxPortDevices + 2] = {};
  // For every port address, the slot an access goes to while nothing is due at the
  // entry point (the service gate holds the route in use): its device's while the board
  // is fitted and no observer listens, the whole way otherwise. Held as the slot's
  // offset in bytes, which is all an access needs.
  uint16_t Route[65536] = {};
};
extern PortBusDecode PortBus;

// The device that claims Port (the floating bus if none), whatever the route.
const PortDevice& PortClaimant(uint16_t Port);

// The whole way: fits the board, runs the service pass, calls the device (never the
// latch), tells the observer.
uint8_t PortInFull(uint16_t Port);
void PortOutFull(uint16_t Port, uint8_t Value);

inline const PortDevice& PortRouted(uint16_t Port) {
  return *reinterpret_cast<const PortDevice*>(reinterpret_cast<const char*>(PortBus.Devices) +
                                              PlatformServiceGate.PortRoute[Port]);
}

inline uint8_t PortIn(uint16_t Port) {
  const PortDevice& D = PortRouted(Port);
  if (D.Latch.ReadPlain) [[likely]]
    return D.Latch.Value;
  return D.Reader(D.Ctx, Port);
}

inline void PortOut(uint16_t Port, uint8_t Value) {
  const PortDevice& D = PortRouted(Port);
  if (D.Latch.WritePlain && (Value & D.Latch.WriteMask) == D.Latch.Value) [[likely]]
    return;
  if (*D.Latch.PostCount < D.Latch.PostRoom) [[likely]] {
    D.Latch.Posts[(*D.Latch.PostCount)++] = static_cast<PortPostedByte>(Value);
    return;
  }
  D.Writer(D.Ctx, Port, Value);
}

// The PC's I/O port bus: one byte in or out by port address. Devices claim port
// ranges; a port no device claims reads 0xFF (the bus floats high) and ignores writes.
// Every access is a platform entry point: input that has arrived is taken in and
// pending interrupts are delivered before the access itself.
#pragma once

#include <cstdint>

uint8_t PortIn(uint16_t Port);
void PortOut(uint16_t Port, uint8_t Value);

// A device's side of the bus. Ctx is handed back on every access.
using PortReader = uint8_t (*)(void* Ctx, uint16_t Port);
using PortWriter = void (*)(void* Ctx, uint16_t Port, uint8_t Value);

// Claims ports First..Last (inclusive). A later claim of the same port wins.
void RegisterPortRange(uint16_t First, uint16_t Last, PortReader Reader, PortWriter Writer, void* Ctx);

// Sees every access after it has happened (a bus analyser, for tests).
using PortObserver = void (*)(bool Write, uint16_t Port, uint8_t Value);
void SetPortObserver(PortObserver Observer);

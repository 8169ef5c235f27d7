// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "door/serial/Com.h"
#include "door/machine/Multitasker.h"
#include "door/machine/AnsiProbe.h"
#include "platform/ComHardware.h"

// Gives the linker a body for the serial, multitasker, ANSI probe and port calls, so that callers
// such as DoorStartup build. std::abort never returns, which is why the functions with a result
// need no return statement; it also skips destructors and atexit handlers.
void ComOpen(int16_t Port) { std::abort(); }
void ComSetParams(int32_t Rate, int16_t DataBits, int16_t Parity, int16_t StopBits) { std::abort(); }
void ComSetBaud(int32_t Rate) { std::abort(); }
void ComSetLine(int16_t DataBits, int16_t Parity, int16_t StopBits) { std::abort(); }
void ComSetFifo(int16_t Level) { std::abort(); }
void ComReceiveInterrupt() { std::abort(); }
bool ComCharReady() { std::abort(); }
uint8_t ComReadChar() { std::abort(); }
bool ComCarrier() { std::abort(); }
void ComSendChar(uint8_t Ch) { std::abort(); }
void ComSendString(const Str255& Text) { std::abort(); }
void ComClose() { std::abort(); }
// A real definition, zero until DoorStartup stores DetectMultitasker's result here, its very first
// step.
int16_t MultitaskerKind;
int16_t DetectMultitasker() { std::abort(); }
void ReleaseTimeSlice() { std::abort(); }
bool DoorDetectAnsi() { std::abort(); }
int16_t WaitForByte(int16_t Seconds) { std::abort(); }
void AttachCallerLine(int Port, const CallerLine& Line) { std::abort(); }
void SetPortIrq(int Port, int Irq) { std::abort(); }

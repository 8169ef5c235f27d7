/*
 * Implements a caller line on two strings and a few counters, reached through callbacks whose
 * context pointer is the MemoryLine itself. Test-side setters change the line's state first and
 * then tell the UART layer, if the line announces such changes. A separate log, filled by the port
 * observer, keeps port accesses in order for the query functions at the end.
 */
#include "support/MemoryLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/ComHardware.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Service.h"

namespace {
MemoryLine& Of(void* Ctx) { return *static_cast<MemoryLine*>(Ctx); }

std::size_t Receive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  MemoryLine& L = Of(Ctx);
  ++L.ReceiveCalls;
  const std::size_t N = std::min(Max, L.Incoming.size());
  std::memcpy(Buffer, L.Incoming.data(), N);
  L.Incoming.erase(0, N);
  return N;
}

std::size_t Transmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  MemoryLine& L = Of(Ctx);
  std::size_t N = Count;
  if (L.TransmitRoom >= 0) {
    // With room for 5, an offer of 8 bytes is accepted in part and leaves room 0; later offers
    // then get 0 until the test raises the room.
    N = std::min(Count, static_cast<std::size_t>(L.TransmitRoom));
    L.TransmitRoom -= static_cast<long>(N);
  }
  L.Sent.append(reinterpret_cast<const char*>(Buffer), N);
  return N;
}

void Flush(void* Ctx) { ++Of(Ctx).Flushes; }

void SetModemControl(void* Ctx, bool Dtr, bool Rts) {
  MemoryLine& L = Of(Ctx);
  L.Dtr = Dtr;
  L.Rts = Rts;
  ++L.ModemControlCalls;
}

void SetLineFormat(void* Ctx, uint16_t Divisor, uint8_t Lcr) {
  MemoryLine& L = Of(Ctx);
  L.Divisor = Divisor;
  L.Lcr = Lcr;
  ++L.LineFormatCalls;
}

uint8_t ModemStatus(void* Ctx) { return Of(Ctx).Modem; }

void Close(void*) {}

struct {
  std::vector<PortAccess> Log;
} Ports = {};

// The interrupt flag is sampled at the moment of the access, so a test can check which register
// accesses ran with interrupts off.
void Record(bool Write, uint16_t Port, uint8_t Value) { Ports.Log.push_back(PortAccess{Write, Port, Value, InterruptsEnabled()}); }
}  // namespace

CallerLine MemoryLineSeam(MemoryLine& Line) {
  CallerLine Seam;
  Seam.Ctx = &Line;
  Seam.Receive = Receive;
  Seam.Transmit = Transmit;
  Seam.Flush = Flush;
  Seam.SetModemControl = SetModemControl;
  Seam.SetLineFormat = SetLineFormat;
  Seam.ModemStatus = ModemStatus;
  Seam.Close = Close;
  // Both announcement flags are copied into the seam here, so changing them on the line afterwards
  // does not alter a seam already made.
  Seam.AnnouncesInput = Line.AnnouncesInput;
  Seam.InputPending = [](void* Ctx) { return !Of(Ctx).Incoming.empty(); };
  Seam.AnnouncesModemStatus = Line.AnnouncesModemStatus;
  return Seam;
}

namespace {
// The memory line attached to each port, 1..4, by AttachMemoryLine.
MemoryLine* Attached[5] = {};
}  // namespace

void AttachMemoryLine(int Port, MemoryLine& Line) {
  AttachCallerLine(Port, MemoryLineSeam(Line));
  // Remembered for the destructor; index 0 stays unused. Attaching another line to the same port
  // replaces the entry, so the earlier line's destructor leaves the newer attachment alone.
  if (Port >= 1 && Port <= 4) Attached[Port] = &Line;
}

MemoryLine::~MemoryLine() {
  // All four ports are searched, because one line may be attached to more than one.
  for (int Port = 1; Port <= 4; ++Port)
    if (Attached[Port] == this) {
      DetachCallerLine(Port);
      Attached[Port] = nullptr;
    }
}

void MemoryLineQueue(MemoryLine& Line, std::string_view Bytes) {
  Line.Incoming.append(Bytes);
  // Announced only after the bytes are queued, so that a receiver reacting at once finds them.
  if (Line.AnnouncesInput) CallerLineInputArrived();
}

std::string& MemoryLineSent(MemoryLine& Line) {
  ComHardwareHandOver();
  return Line.Sent;
}

void MemoryLineSetCarrier(MemoryLine& Line, bool On) {
  // Only the carrier bit changes; the other modem bits keep their state.
  Line.Modem = static_cast<uint8_t>(On ? Line.Modem | LineDcd : Line.Modem & ~LineDcd);
  if (Line.AnnouncesModemStatus) CallerLineStatusChanged();
}

void MemoryLineSetCts(MemoryLine& Line, bool On) {
  Line.Modem = static_cast<uint8_t>(On ? Line.Modem | LineCts : Line.Modem & ~LineCts);
  if (Line.AnnouncesModemStatus) CallerLineStatusChanged();
}

void PortLogStart() {
  // Cleared before the observer is set, so the log begins with the first access after this call.
  Ports.Log.clear();
  SetPortObserver(Record);
}
// Stopping keeps the log, which can still be read afterwards.
void PortLogStop() { SetPortObserver(nullptr); }
const std::vector<PortAccess>& PortLog() { return Ports.Log; }
void PortLogClear() { Ports.Log.clear(); }

std::vector<uint8_t> PortLogWrites(uint16_t Port) {
  std::vector<uint8_t> Values;
  for (const PortAccess& A : Ports.Log)
    if (A.Write && A.Port == Port) Values.push_back(A.Value);
  return Values;
}

bool PortLogTouched(uint16_t Port) {
  for (const PortAccess& A : Ports.Log)
    if (A.Port == Port) return true;
  return false;
}

std::vector<std::string> PortLogLines() {
  std::vector<std::string> Lines;
  char Item[24];
  for (const PortAccess& A : Ports.Log) {
    // The longest item, with a four-digit port and the cli mark, takes 13 characters and the
    // terminator, well within the buffer.
    std::snprintf(Item, sizeof Item, "%c %03X=%02X%s", A.Write ? 'W' : 'R', A.Port, A.Value, A.InterruptsOn ? "" : " cli");
    Lines.push_back(Item);
  }
  return Lines;
}

void RunServicePasses(int N) {
  // The COM hardware is installed before the first pass, so a test need not have done so itself.
  ComHardwareInstall();
  for (int I = 0; I < N; ++I) PlatformService();
}

// SPDX-License-Identifier: MIT
// What is wired to a COM port's connector: the caller's line. A UART model talks to
// it only through this seam; Linux backends (serial device, socket, stdio, telnet)
// and the in-memory line of the tests implement it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Modem status lines as the connector presents them (the MSR's upper nibble bits).
inline constexpr uint8_t LineCts = 0x10;
inline constexpr uint8_t LineDsr = 0x20;
inline constexpr uint8_t LineRi = 0x40;
inline constexpr uint8_t LineDcd = 0x80;

struct CallerLine {
  void* Ctx = nullptr;
  // Takes up to Max bytes the caller has sent; never blocks. 0 when none.
  std::size_t (*Receive)(void* Ctx, uint8_t* Buffer, std::size_t Max) = nullptr;
  // Offers bytes for sending; returns how many were accepted (0 while the line is
  // stalled). Accepted bytes may be collected and written later.
  std::size_t (*Transmit)(void* Ctx, const uint8_t* Buffer, std::size_t Count) = nullptr;
  // Hands everything collected to the kernel (called before the door sleeps and at exit).
  void (*Flush)(void* Ctx) = nullptr;
  // DTR and RTS as the MCR drives them.
  void (*SetModemControl)(void* Ctx, bool Dtr, bool Rts) = nullptr;
  // Divisor latch and LCR, for lines that have a speed and a format.
  void (*SetLineFormat)(void* Ctx, uint16_t Divisor, uint8_t Lcr) = nullptr;
  // LineCts | LineDsr | LineDcd as present now.
  uint8_t (*ModemStatus)(void* Ctx) = nullptr;
  // Ends the line at program exit (DTR is left as it stands).
  void (*Close)(void* Ctx) = nullptr;
  // Set by a line that calls CallerLineInputArrived whenever bytes become ready for
  // Receive (a filter sets it when the line it wraps does). The UART then asks Receive
  // only after such a call and until Receive answers 0 (or InputPending says nothing is
  // left); a line without it is asked at every platform entry point.
  bool AnnouncesInput = false;
  // For a line that announces its input: whether Receive may answer bytes now; false
  // means nothing until the line announces more (null: it may). Asked after a read that
  // brought bytes, so that a line the read has emptied is not read again for nothing.
  bool (*InputPending)(void* Ctx) = nullptr;
  // Set by a line whose ModemStatus changes only where it calls CallerLineStatusChanged
  // (a filter sets it when the line it wraps does). The UART then keeps the last answer
  // until such a call; a line without it (a serial device's modem lines move by
  // themselves) is asked at every MSR read.
  bool AnnouncesModemStatus = false;
};

// What InputPending answers for Line.
inline bool CallerLineInputPending(const CallerLine& Line) {
  return Line.InputPending == nullptr || Line.InputPending(Line.Ctx);
}

// Counts the changes of modem status lines have announced; a UART asks its line again
// only when the count has moved since it last asked.
inline std::atomic<uint32_t> CallerLineStatusChanges{0};
// A line that announces its modem status has changed it: the UARTs ask again from the
// next platform entry point on.
void CallerLineStatusChanged();
// The same from a signal handler, which only counts it: the UARTs ask again from the
// next service pass on (within ServicePeriodCalls of the entry points that count, or at
// the next wait).
inline void CallerLineStatusChangedBySignal() { CallerLineStatusChanges.fetch_add(1, std::memory_order_relaxed); }

// Bytes have become ready on a line that announces its input: the UARTs ask their
// lines at the next platform entry point.
void CallerLineInputArrived();
// Counts those announcements: a filter whose line that announces its input answered
// nothing need not ask again while the count stands.
inline uint64_t CallerLineInputAnnouncements = 0;

// Looks at the open lines without waiting when the last look (or kernel wait) is
// CallerLineLookNs or more ago, so that what the kernel holds for a line (bytes, a
// hang-up) reaches the UART while the door runs, not only when it sleeps. The board
// calls it at the start of every service pass, before it polls the UARTs.
inline constexpr int64_t CallerLineLookNs = 1'000'000;
void CallerLinesLookIfDue();

// Caller lines of the four COM ports, chosen by QUORVANE_COM1 ... QUORVANE_COM4.
// Opens the configured lines and attaches them to the UARTs; a line that cannot be
// opened is reported on standard error and on the local console and leaves its port
// without carrier.
void OpenCallerLines();
// Closes every line (DTR left up), after the last output has been handed over.
void CloseCallerLines();
// Closes the lines and forgets every setting and the launcher's line, as before the
// first OpenCallerLines.
void CallerLinesReset();
// Whether QUORVANE_COMn names a line for Port (1..4).
bool CallerLineConfigured(int Port);
// Whether the launcher named the caller's line itself: every port is that line, and the
// caller is on it whatever port, COM0 or comm type the drop file gives.
bool CallerLineGiven();
// Whether any configured line is the process's standard input and output.
bool CallerOnStdio();
// Binds Port to an inherited descriptor (a socket handle from a drop file).
bool CallerLineUseDescriptor(int Port, int Fd, bool Telnet);
// Whether Fd is an open descriptor of this process (a drop file may name a stale one).
bool DescriptorIsOpen(int Fd);
// Whether Fd is open and a socket (Socket set) or a terminal: a line a caller can be on.
bool DescriptorIsLine(int Fd, bool& Socket);

// SPDX-License-Identifier: MIT
// The caller lines behind the four COM ports. A port's line is opened when the door
// first uses its UART's connector (modem control, line format, output or a modem status
// read), so ports the door does not use cost nothing: local mode opens no line and
// reports nothing.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/line/CallerLine.h"
#include "platform/line/LineFilter.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/linux/lines/LineSetting.h"
#include "platform/linux/lines/Lines.h"
#include "platform/linux/console/SysopConsole.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/VisitLog.h"
#include "platform/pc/Clock.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Service.h"

namespace {
enum class SlotState { Idle, Opening, Open, Failed };

struct PortSlot {
  int Port = 0;
  LineSetting Setting;
  bool Bound = false;  // set by CallerLineUseDescriptor, not by the environment
  SlotState State = SlotState::Idle;
  std::string Failure;  // why the line could not be used, when it could not
  CallerLine Line;  // what the UART talks to: the filters, then Base
  CallerLine Base;  // the descriptor line
  bool FormatKnown = false;
  uint16_t Divisor = 0;
  uint8_t Lcr = 0;
};

struct {
  PortSlot Ports[4];
  bool Attaching = false;  // the UART samples the modem lines as it is connected
  int OpenCount = 0;       // lines open now: with none, there is nothing to look at
  uint64_t WaitsSeen = 0;  // PollWaitCount at the last look
  int64_t LookNs = 0;      // monotonic time of the last look, or of the first pass after a wait
  bool LookNsKnown = true;  // false from a kernel wait until a pass has read the clock
  std::string Given;       // the launcher's line, for every port
} Lines = {};

constexpr int ConnectTimeoutMs = 10000;
// At exit a caller who takes no output for this long is given up on.
constexpr int ExitDrainMs = 3000;

std::string EnvironmentValue(int Port) {
  if (!Lines.Given.empty()) return Lines.Given;
  const char* Value = std::getenv(("QUORVANE_COM" + std::to_string(Port)).c_str());
  return Value != nullptr ? std::string(Value) : std::string();
}

PortSlot* SlotOf(int Port) { return Port >= 1 && Port <= 4 ? &Lines.Ports[Port - 1] : nullptr; }

// Standard error is the BBS's log; while the sysop's terminal is drawn on it the line
// waits until the terminal is given back.
void TellStandardError(const std::string& Text) {
  if (SysopConsoleOnTerminal())
    DeferStandardError(Text);
  else
    ReportToSysop(Text);
}

void Report(const std::string& Text) {
  ConsoleWrite(Text);
  ConsoleWrite("\r\n");
  TellStandardError(Text);
}

bool Fail(std::string& Error, const std::string& What) {
  Error = What + ": " + std::strerror(errno);
  return false;
}

bool Resolve(const LineSetting& S, bool Passive, addrinfo*& Result, std::string& Error) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = Passive ? AI_PASSIVE : 0;
  const int Code = getaddrinfo(S.Host.c_str(), S.Service.c_str(), &Hints, &Result);
  if (Code != 0) Error = "cannot resolve " + S.Host + ": " + gai_strerror(Code);
  return Code == 0;
}

// A caller knocking wakes the wait; accept4 then takes the call.
void OnListenReady(int, short, void*) {}

// Listens on HOST:PORT and takes the first caller; the sysop's screen stays live while
// the door waits, and SIGTERM or Ctrl-Break ends the wait.
bool OpenListen(const LineSetting& S, int& Fd, std::string& Error) {
  addrinfo* Found = nullptr;
  if (!Resolve(S, true, Found, Error)) return false;
  int Listener = -1;
  for (addrinfo* A = Found; A != nullptr && Listener < 0; A = A->ai_next) {
    Listener = socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, A->ai_protocol);
    if (Listener < 0) continue;
    int One = 1;
    setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    if (bind(Listener, A->ai_addr, A->ai_addrlen) != 0 || listen(Listener, 1) != 0) {
      Fail(Error, "cannot listen");
      close(Listener);
      Listener = -1;
    }
  }
  freeaddrinfo(Found);
  if (Listener < 0) return false;

  // SIGTERM ends the program from inside the wait below, by unwinding through here.
  struct Waiting {
    int Listener;
    ~Waiting() {
      PollUnwatch(Listener);
      close(Listener);
    }
  } Wait{Listener};
  PollWatch(Listener, POLLIN, OnListenReady, nullptr);
  for (;;) {
    Fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      Fail(Error, "cannot accept");
      break;
    }
    if (CallerLinesHungUp()) {
      Error = "hung up while waiting for a caller";
      break;
    }
    if (BreakRequested()) {
      RequestBreak();  // the console acts on it
      Error = "no caller came";
      break;
    }
    PlatformWaitUntil(ClockNowNs() + 10 * NsPerSecond);
  }
  return Fd >= 0;
}

bool OpenConnect(const LineSetting& S, int& Fd, std::string& Error) {
  addrinfo* Found = nullptr;
  if (!Resolve(S, false, Found, Error)) return false;
  Fd = -1;
  for (addrinfo* A = Found; A != nullptr && Fd < 0; A = A->ai_next) {
    Fd = socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, A->ai_protocol);
    if (Fd < 0) continue;
    int Code = connect(Fd, A->ai_addr, A->ai_addrlen);
    if (Code != 0 && errno == EINPROGRESS) {
      pollfd P{Fd, POLLOUT, 0};
      int N;
      do N = poll(&P, 1, ConnectTimeoutMs);
      while (N < 0 && errno == EINTR);
      int SoError = 0;
      socklen_t Len = sizeof SoError;
      if (N == 0) {
        SoError = ETIMEDOUT;
      } else {
        getsockopt(Fd, SOL_SOCKET, SO_ERROR, &SoError, &Len);
      }
      Code = SoError == 0 ? 0 : -1;
      errno = SoError;
    }
    if (Code != 0) {
      Fail(Error, "cannot connect");
      close(Fd);
      Fd = -1;
    }
  }
  freeaddrinfo(Found);
  return Fd >= 0;
}

bool OpenBase(const LineSetting& S, CallerLine& Base, std::string& Error) {
  if (!S.Error.empty()) {
    Error = S.Error;
    return false;
  }
  int Fd = -1;
  switch (S.Kind) {
    case LineKind::Device:
      Fd = open(S.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (Fd < 0) return Fail(Error, "cannot open");
      if (!isatty(Fd)) {
        close(Fd);
        Error = "not a serial device";
        return false;
      }
      StandardErrorAwayFrom(Fd);
      Base = FdLineCreate(Fd, Fd, FdLineKind::Serial, true);
      return true;
    case LineKind::Stdio:
      if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) return Fail(Error, "no standard input or output");
      Base = FdLineCreate(0, 1, FdLineKind::Stream, false);
      return true;
    case LineKind::Descriptor:
      if (fcntl(S.Fd, F_GETFL) < 0) return Fail(Error, "not an open descriptor");
      // Handed over by the BBS without close-on-exec; the sysop's shell must not get it.
      fcntl(S.Fd, F_SETFD, FD_CLOEXEC);
      Base = FdLineCreate(S.Fd, S.Fd, FdLineKind::Stream, false);
      return true;
    case LineKind::Listen:
      if (!OpenListen(S, Fd, Error)) return false;
      Base = FdLineCreate(Fd, Fd, FdLineKind::Stream, true);
      return true;
    case LineKind::Connect:
      if (!OpenConnect(S, Fd, Error)) return false;
      Base = FdLineCreate(Fd, Fd, FdLineKind::Stream, true);
      return true;
  }
  return false;
}

// The IRQ the door's driver listens on for Port: the one its command line names, else
// the port's standard one (a door told an IRQ outside 1..15 does not start).
int DriverIrq(int Port) {
  const int Irq = CommandLineIrq();
  return Irq >= 1 && Irq <= 15 ? Irq : ComStandardIrqs[Port - 1];
}

CallerLine SlotLine(PortSlot& P);
CallerLine OpenedLine(const PortSlot& P);

// The line cannot serve the caller: the door goes on as without carrier, and the visit
// log tells why.
void FailSlot(PortSlot& P, const std::string& Why) {
  P.State = SlotState::Failed;
  P.Failure = Why;
  CallerLineStatusChanged();
  Report(Why + " No carrier.");
}

void OpenSlot(PortSlot& P) {
  P.State = SlotState::Opening;
  CallerLineStatusChanged();
  std::string Error;
  // A port wired to another IRQ than the driver listens on would never deliver the
  // caller's input.
  if (const int Listens = DriverIrq(P.Port); P.Setting.Irq >= 0 && P.Setting.Irq != Listens) {
    FailSlot(P, "COM" + std::to_string(P.Port) + ": the line " + DescribeLineSetting(P.Setting) + " is set to IRQ " +
                    std::to_string(P.Setting.Irq) + ", but the door listens on IRQ " + std::to_string(Listens) +
                    ": give the door's command line and irq= in QUORVANE_COM" + std::to_string(P.Port) +
                    " the same IRQ.");
    return;
  }
  if (P.Setting.Kind == LineKind::Listen && P.Setting.Error.empty()) {
    const std::string Waiting = "Waiting for a caller on " + DescribeLineSetting(P.Setting);
    ConsoleWrite(Waiting + "\r\n");
    if (!SysopConsoleOnTerminal()) TellStandardError(Waiting);
  }
  if (!OpenLine(P.Setting, P.Line, P.Base, Error)) {
    FailSlot(P, "COM" + std::to_string(P.Port) + ": cannot use the line " + DescribeLineSetting(P.Setting) + ": " +
                    Error + ".");
    return;
  }
  P.State = SlotState::Open;
  SetCallerLineOpen(P.Port, true);
  ++Lines.OpenCount;
  CallerLineStatusChanged();
  if (P.FormatKnown) P.Line.SetLineFormat(P.Line.Ctx, P.Divisor, P.Lcr);
  // From now on the slot would only pass every call on: the UART talks to the line.
  ReplaceCallerLine(P.Port, SlotLine(P), OpenedLine(P));
}

}  // namespace

bool OpenLine(const LineSetting& Setting, CallerLine& Line, CallerLine& Base, std::string& Error) {
  if (!OpenBase(Setting, Base, Error)) return false;
  Utf8Choice Utf8 = Utf8Choice::None;
  switch (Setting.Charset) {
    case LineCharset::Utf8: Utf8 = Utf8Choice::Always; break;
    case LineCharset::Cp437: break;
    case LineCharset::ByTerminal:
      // A telnet line asks the terminal. Any other is handed over by a BBS, which
      // converts for its callers: code page 437, whatever TERM the BBS runs under.
      if (Setting.Telnet) Utf8 = Utf8Choice::ByTerminalType;
      break;
  }
  Line = StackLineFilters(Base, Setting.Telnet, Utf8);
  return true;
}

namespace {
void OpenOnFirstUse(PortSlot& P) {
  if (P.State == SlotState::Idle && !Lines.Attaching) OpenSlot(P);
}

// The seam the UART sees: every call goes to the opened line, if there is one. Polling
// for input is no use of the port: the UART does it for every port all the time.
std::size_t SlotReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  return P.State == SlotState::Open ? P.Line.Receive(P.Line.Ctx, Buffer, Max) : 0;
}

std::size_t SlotTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  OpenOnFirstUse(P);
  // No line: the bytes leave the connector into nothing.
  return P.State == SlotState::Open ? P.Line.Transmit(P.Line.Ctx, Buffer, Count) : Count;
}

void SlotFlush(void* Ctx) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  if (P.State == SlotState::Open) P.Line.Flush(P.Line.Ctx);
}

void SlotSetModemControl(void* Ctx, bool Dtr, bool Rts) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  if (Dtr) OpenOnFirstUse(P);
  if (P.State == SlotState::Open) P.Line.SetModemControl(P.Line.Ctx, Dtr, Rts);
}

void SlotSetLineFormat(void* Ctx, uint16_t Divisor, uint8_t Lcr) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  P.FormatKnown = true;
  P.Divisor = Divisor;
  P.Lcr = Lcr;
  if (P.State == SlotState::Idle) {
    OpenOnFirstUse(P);  // applies the format it has just been told
    return;
  }
  if (P.State == SlotState::Open) P.Line.SetLineFormat(P.Line.Ctx, Divisor, Lcr);
}

uint8_t SlotModemStatus(void* Ctx) {
  PortSlot& P = *static_cast<PortSlot*>(Ctx);
  OpenOnFirstUse(P);
  // Nothing on the connector: no carrier, and CTS up so output never stalls on it.
  // The telnet and UTF-8 filters pass the modem lines through unchanged, so the
  // descriptor line is asked directly: the driver reads the MSR before every byte.
  return P.State == SlotState::Open ? P.Base.ModemStatus(P.Base.Ctx) : LineCts;
}

void SlotClose(void*) {}  // the lines are closed by CloseCallerLines

// An open slot's line as the UART talks to it: the slot's own answers are the line's
// then, except that a line format is still kept for the line's next opening.
void OpenedSetLineFormat(void* Ctx, uint16_t Divisor, uint8_t Lcr) {
  for (PortSlot& P : Lines.Ports)
    if (P.State == SlotState::Open && P.Line.Ctx == Ctx) SlotSetLineFormat(&P, Divisor, Lcr);
}

CallerLine OpenedLine(const PortSlot& P) {
  CallerLine Line = P.Line;
  Line.SetLineFormat = OpenedSetLineFormat;
  Line.AnnouncesInput = true;
  Line.AnnouncesModemStatus = P.Setting.Kind != LineKind::Device;  // as the slot says
  Line.Close = SlotClose;
  return Line;
}

CallerLine SlotLine(PortSlot& P) {
  CallerLine Line;
  Line.Ctx = &P;
  Line.Receive = SlotReceive;
  Line.AnnouncesInput = true;
  Line.InputPending = [](void* Ctx) {
    const PortSlot& Slot = *static_cast<const PortSlot*>(Ctx);
    return Slot.State == SlotState::Open && CallerLineInputPending(Slot.Line);
  };
  Line.Transmit = SlotTransmit;
  Line.Flush = SlotFlush;
  Line.SetModemControl = SlotSetModemControl;
  Line.SetLineFormat = SlotSetLineFormat;
  Line.ModemStatus = SlotModemStatus;
  // A serial device's modem lines move by themselves; any other line's status changes
  // where it says so, and the slot's own with its state.
  Line.AnnouncesModemStatus = P.Setting.Kind != LineKind::Device;
  Line.Close = SlotClose;
  return Line;
}

void ParseSlot(PortSlot& P) {
  if (P.Bound) return;
  P.Setting = ParseLineSetting(EnvironmentValue(P.Port), P.Port);
  // The caller may be on standard error too before the line is first used.
  if (!P.Setting.Error.empty()) return;
  if (P.Setting.Kind == LineKind::Stdio) {
    StandardErrorAwayFrom(STDIN_FILENO);
    StandardErrorAwayFrom(STDOUT_FILENO);
  } else if (P.Setting.Kind == LineKind::Descriptor) {
    StandardErrorAwayFrom(P.Setting.Fd);
  }
}
}  // namespace

void OpenCallerLines() {
  for (int Port = 1; Port <= 4; ++Port) {
    PortSlot& P = Lines.Ports[Port - 1];
    P.Port = Port;
    ParseSlot(P);
    // Without an irq= option the port is set to the IRQ the door is told to use.
    SetPortIrq(Port, P.Setting.Irq >= 0 ? P.Setting.Irq : DriverIrq(Port));
    Lines.Attaching = true;
    AttachCallerLine(Port, SlotLine(P));
    Lines.Attaching = false;
    // Only an open slot has input or output.
    SetCallerLineOpen(Port, P.State == SlotState::Open);
  }
}

void CloseCallerLines() {
  // A caller's XOFF holds the door's output no longer: the last message goes out too.
  for (PortSlot& P : Lines.Ports)
    if (P.State == SlotState::Open) StackLineRelease(P.Line);
  ComHardwareHandOver();
  for (PortSlot& P : Lines.Ports) {
    if (P.State != SlotState::Open) continue;
    // The UART talks to the slot again, which has no line once it is closed.
    ReplaceCallerLine(P.Port, OpenedLine(P), SlotLine(P));
    // The filters hand their bytes on as the descriptor line drains; a caller who
    // takes nothing for ExitDrainMs is given up on.
    for (int Round = 0; Round < 3; ++Round) {
      P.Line.Flush(P.Line.Ctx);
      FdLineDrain(P.Base, ExitDrainMs);
      if (FdLineGetStats(P.Base).Pending != 0) break;
    }
    P.Line.Close(P.Line.Ctx);
    P.State = SlotState::Idle;
    SetCallerLineOpen(P.Port, false);
    --Lines.OpenCount;
    CallerLineStatusChanged();
  }
}

void CallerLinesLookIfDue() {
  if (Lines.OpenCount == 0) return;
  // A kernel wait has just looked. The pass after it (the door's wake-up, at every
  // key) reads no clock: the next look is due a millisecond after the first pass that
  // finds the door still running.
  if (const uint64_t Waits = PollWaitCount(); Waits != Lines.WaitsSeen) {
    Lines.WaitsSeen = Waits;
    Lines.LookNsKnown = false;
    return;
  }
  const int64_t Now = ClockMonotonicNs();
  if (!Lines.LookNsKnown) {
    Lines.LookNsKnown = true;
    Lines.LookNs = Now;
    return;
  }
  if (Now - Lines.LookNs < CallerLineLookNs) return;
  Lines.LookNs = Now;
  FdLinesLook();
}

bool CallerLineConfigured(int Port) {
  const PortSlot* P = SlotOf(Port);
  return P != nullptr && (P->Bound || !EnvironmentValue(Port).empty());
}

bool CallerLineListens(int Port) {
  const PortSlot* P = SlotOf(Port);
  if (P == nullptr) return false;
  const LineSetting S = P->Bound ? P->Setting : ParseLineSetting(EnvironmentValue(Port), Port);
  return S.Error.empty() && S.Kind == LineKind::Listen;
}

void GiveCallerLine(const std::string& Value) { Lines.Given = Value; }

bool CallerLineGiven() { return !Lines.Given.empty(); }

bool CallerOnStdio() {
  for (int Port = 1; Port <= 4; ++Port) {
    const PortSlot& P = Lines.Ports[Port - 1];
    if (P.Bound) continue;
    const std::string Value = EnvironmentValue(Port);
    if (!Value.empty() && ParseLineSetting(Value, Port).Kind == LineKind::Stdio) return true;
  }
  return false;
}

std::string CallerLineFailure(int Port) {
  const PortSlot* P = SlotOf(Port);
  return P != nullptr ? P->Failure : std::string();
}

std::string CallerLineName(int Port) {
  const PortSlot* P = SlotOf(Port);
  if (P == nullptr) return Port == 0 ? "local" : "COM" + std::to_string(Port);
  return "COM" + std::to_string(Port) + " " + DescribeLineSetting(P->Setting);
}

bool CallerLineUseDescriptor(int Port, int Fd, bool Telnet) {
  PortSlot* P = SlotOf(Port);
  if (P == nullptr || P->State != SlotState::Idle || Fd < 0 || fcntl(Fd, F_GETFL) < 0) return false;
  // The sysop's options for the port (utf8, cp437, irq) still apply to the handed-over
  // line.
  const LineSetting FromEnvironment = ParseLineSetting(EnvironmentValue(Port), Port);
  LineSetting S;
  S.Kind = LineKind::Descriptor;
  S.Fd = Fd;
  S.Telnet = Telnet;
  if (FromEnvironment.Error.empty()) {
    S.Charset = FromEnvironment.Charset;
    S.Irq = FromEnvironment.Irq;
  }
  P->Port = Port;
  P->Setting = S;
  P->Bound = true;
  StandardErrorAwayFrom(Fd);
  return true;
}

void CallerLinesReset() {
  CloseCallerLines();
  Lines = {};
}

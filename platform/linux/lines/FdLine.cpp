#include "platform/linux/lines/FdLine.h"

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/PollLoop.h"
#include "platform/pc/UartRegisters.h"

namespace {
std::atomic<bool> HangUpSignal{false};

// The modem lines of a serial device are read again after this many status reads
// without a wait or look in between, so a sender that never waits still sees DCD drop
// while a page of output does not cost an ioctl per byte.
constexpr unsigned ModemReadsPerRefresh = 256;

// Counts the looks at the lines; a serial device reads its modem lines again after one.
uint64_t Looks = 0;

struct FdLine {
  int InFd = -1;
  int OutFd = -1;
  FdLineKind Kind = FdLineKind::Stream;
  bool OwnsFds = false;
  int SavedInFlags = -1;
  int SavedOutFlags = -1;
  bool TermiosSaved = false;
  int TermiosFd = -1;
  termios SavedTermios{};

  std::unique_ptr<uint8_t[]> Rx{new uint8_t[LineReceiveCapacity]};
  std::size_t RxHead = 0;
  std::size_t RxTail = 0;
  std::unique_ptr<uint8_t[]> Tx{new uint8_t[LineTransmitCapacity]};
  std::size_t TxHead = 0;
  std::size_t TxTail = 0;

  bool Socket = false;      // OutFd is a socket: written with send, no SIGPIPE
  bool InputEnded = false;  // end of file or a read error
  bool Broken = false;      // output impossible (peer gone): bytes are dropped
  short InWatch = -1;       // events registered for InFd, -1 when not watched
  short OutWatch = -1;      // for OutFd when it differs from InFd
  uint8_t WatchedFor = 0xFF;  // what the watches were made from (UpdateWatch); 0xFF: nothing yet

  // Serial device.
  bool ModemLines = false;  // TIOCMGET works
  bool DtrKnown = false;
  bool Dtr = false;
  bool Rts = false;
  bool FormatKnown = false;
  uint16_t Divisor = 0;
  uint8_t Lcr = 0;
  uint8_t ModemBits = 0;
  unsigned ModemReads = 0;
  uint64_t LooksSeen = 0;

  FdLineStats Stats;
};

std::size_t RxCount(const FdLine& L) { return L.RxTail - L.RxHead; }
// A key and its echo are a byte each: a call of memcpy would cost more than the copy.
void CopyBytes(uint8_t* To, const uint8_t* From, std::size_t Count) {
  if (Count == 1)
    *To = *From;
  else
    std::memcpy(To, From, Count);
}
std::size_t TxCount(const FdLine& L) { return L.TxTail - L.TxHead; }

void Watch(FdLine& L, int Fd, short& Current, short Wanted);

void OnReady(int Fd, short Revents, void* Ctx);

// Registers what the line wants to hear of now: input while there is room for it,
// output readiness while bytes wait. A socket has one descriptor for both. The watches
// follow from three facts alone, which a key's read and its echo's flush leave as they
// were.
[[gnu::noinline]] void WatchAgain(FdLine& L, uint8_t For);
void UpdateWatch(FdLine& L) {
  const bool WantIn = !L.InputEnded && L.RxTail < LineReceiveCapacity;
  const bool WantOut = !L.Broken && TxCount(L) > 0;
  const uint8_t For = static_cast<uint8_t>(WantIn | WantOut << 1 | L.Broken << 2);
  if (For != L.WatchedFor) WatchAgain(L, For);
}

// The watches for the facts For (UpdateWatch), which differ from those they were made from.
void WatchAgain(FdLine& L, uint8_t For) {
  L.WatchedFor = For;
  const bool WantIn = For & 1;
  const bool WantOut = For & 2;
  if (L.InFd == L.OutFd) {
    // A socket reports the caller's end (POLLRDHUP) together with the last bytes.
    const short Events = static_cast<short>((WantIn ? POLLIN | POLLRDHUP : 0) | (WantOut ? POLLOUT : 0));
    Watch(L, L.InFd, L.InWatch, L.Broken || Events == 0 ? -1 : Events);
    return;
  }
  Watch(L, L.InFd, L.InWatch, WantIn ? POLLIN : -1);
  // A separate output (standard output) stays watched with no events: poll still
  // reports its error or hang-up when the reader goes away.
  Watch(L, L.OutFd, L.OutWatch, L.Broken ? -1 : (WantOut ? POLLOUT : 0));
}

void Watch(FdLine& L, int Fd, short& Current, short Wanted) {
  if (Wanted == Current) return;
  if (Wanted < 0)
    PollUnwatch(Fd);
  else if (Current < 0)
    PollWatch(Fd, Wanted, OnReady, &L);
  else
    PollSetEvents(Fd, Wanted);
  Current = Wanted;
}

bool Retry(int Error) { return Error == EINTR; }
bool WouldBlock(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK; }

// Reads what the kernel holds, as far as the buffer has room. EndReported: the poll
// said the caller has hung up, so the end of file is read after the last bytes.
void ReadIn(FdLine& L, bool EndReported) {
  if (L.InputEnded) return;
  CallerLineInputArrived();
  if (L.RxHead == L.RxTail) L.RxHead = L.RxTail = 0;
  if (L.RxHead > 0 && L.RxTail == LineReceiveCapacity) {
    std::memmove(L.Rx.get(), L.Rx.get() + L.RxHead, RxCount(L));
    L.RxTail -= L.RxHead;
    L.RxHead = 0;
  }
  while (L.RxTail < LineReceiveCapacity) {
    ++L.Stats.ReadCalls;
    const std::size_t Room = LineReceiveCapacity - L.RxTail;
    const ssize_t N = read(L.InFd, L.Rx.get() + L.RxTail, Room);
    if (N > 0) {
      L.RxTail += static_cast<std::size_t>(N);
      // Less than asked for: the kernel had no more, and asking again would find
      // nothing (a system call for every key), unless the poll reported the end too.
      if (static_cast<std::size_t>(N) < Room && !EndReported) break;
      continue;
    }
    if (N < 0 && Retry(errno)) continue;
    if (N < 0 && WouldBlock(errno)) break;
    L.InputEnded = true;  // end of file, or a hang-up (EIO on a terminal)
    CallerLineStatusChanged();
    break;
  }
}

// Hands collected output to the kernel until it takes no more.
void WriteOut(FdLine& L) {
  while (TxCount(L) > 0 && !L.Broken) {
    ++L.Stats.WriteCalls;
    const ssize_t N = L.Socket ? send(L.OutFd, L.Tx.get() + L.TxHead, TxCount(L), MSG_NOSIGNAL)
                               : write(L.OutFd, L.Tx.get() + L.TxHead, TxCount(L));
    if (N > 0) {
      L.TxHead += static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && Retry(errno)) continue;
    if (N < 0 && WouldBlock(errno)) break;
    L.Broken = true;
    CallerLineStatusChanged();
  }
  if (L.Broken || L.TxHead == L.TxTail) L.TxHead = L.TxTail = 0;
}

// Whatever the poll reports for one of the line's descriptors.
[[gnu::noinline, gnu::flatten]] void OnEvents(FdLine& L, int Fd, short Revents) {
  L.ModemReads = 0;
  if (Fd == L.InFd && (Revents & (POLLIN | POLLHUP | POLLERR)))
    ReadIn(L, (Revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
  if (Fd == L.OutFd) {
    if (Revents & POLLOUT) WriteOut(L);
    // A hang-up on a separate output, or on a socket that reads no more: nobody
    // takes output any more.
    if ((Revents & POLLERR) || ((Revents & POLLHUP) && (Fd != L.InFd || L.InputEnded))) {
      L.Broken = true;
      CallerLineStatusChanged();
    }
  }
  UpdateWatch(L);
}

// A key: input alone on the line's input, which the whole look at the events would
// only read.
[[gnu::flatten]] void OnReady(int Fd, short Revents, void* Ctx) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  if (Revents != POLLIN || Fd != L.InFd) return OnEvents(L, Fd, Revents);
  L.ModemReads = 0;
  ReadIn(L, false);
  UpdateWatch(L);
}

bool Carrier(const FdLine& L) {
  // Bytes the caller sent before hanging up (or before SIGHUP) are still delivered first.
  if (RxCount(L) > 0) return true;
  return !HangUpSignal.load(std::memory_order_relaxed) && !L.InputEnded && !L.Broken;
}

[[gnu::noinline]] std::size_t ReceiveBytes(FdLine& L, uint8_t* Buffer, std::size_t Max) {
  const std::size_t N = std::min(Max, RxCount(L));
  if (N == 0) return 0;
  CopyBytes(Buffer, L.Rx.get() + L.RxHead, N);
  L.RxHead += N;
  if (L.RxHead == L.RxTail) {
    const bool WasFull = L.RxTail == LineReceiveCapacity;
    L.RxHead = L.RxTail = 0;
    if (WasFull) UpdateWatch(L);  // room again: listen to the caller once more
    // The last bytes are out: the carrier drops.
    if (L.InputEnded || HangUpSignal.load(std::memory_order_relaxed)) CallerLineStatusChanged();
  }
  return N;
}

[[gnu::noinline]] std::size_t TransmitBytes(FdLine& L, const uint8_t* Buffer, std::size_t Count) {
  if (L.Broken) return Count;  // nobody listens: the bytes leave into nothing
  if (L.TxTail == LineTransmitCapacity) {
    WriteOut(L);
    if (L.TxHead > 0) {
      std::memmove(L.Tx.get(), L.Tx.get() + L.TxHead, TxCount(L));
      L.TxTail -= L.TxHead;
      L.TxHead = 0;
    }
    if (L.TxTail == LineTransmitCapacity) {
      UpdateWatch(L);  // the kernel takes no more: wait for it to drain
      return 0;
    }
  }
  const std::size_t N = std::min(Count, LineTransmitCapacity - L.TxTail);
  CopyBytes(L.Tx.get() + L.TxTail, Buffer, N);
  L.TxTail += N;
  if (L.TxTail == LineTransmitCapacity) {
    WriteOut(L);
    // Long output runs without waits: take in the caller's bytes (XOFF, a key) now.
    ReadIn(L, false);
    UpdateWatch(L);
  }
  return L.Broken ? Count : N;
}

// A key and its echo are a byte each. A key read alone from a buffer that was not full,
// of a caller still there, leaves the buffer empty and nothing else to do; an echo into
// a buffer that it does not fill only adds the byte.
std::size_t LineReceive(void* Ctx, uint8_t* Buffer, std::size_t Max) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  if (RxCount(L) == 1 && Max > 0 && L.RxTail < LineReceiveCapacity && !L.InputEnded &&
      !HangUpSignal.load(std::memory_order_relaxed)) {
    *Buffer = L.Rx[L.RxHead];
    L.RxHead = L.RxTail = 0;
    return 1;
  }
  return ReceiveBytes(L, Buffer, Max);
}

std::size_t LineTransmit(void* Ctx, const uint8_t* Buffer, std::size_t Count) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  if (Count == 1 && !L.Broken && L.TxTail + 1 < LineTransmitCapacity) {
    L.Tx[L.TxTail++] = *Buffer;
    return 1;
  }
  return TransmitBytes(L, Buffer, Count);
}

[[gnu::flatten]] void LineFlush(void* Ctx) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  L.ModemReads = 0;
  WriteOut(L);
  UpdateWatch(L);
}

speed_t SpeedOf(uint16_t Divisor) {
  // The UART's clock is 115200 times 16; take the standard rate nearest to it.
  struct Rate {
    long Bps;
    speed_t Code;
  };
  static constexpr Rate Rates[] = {{50, B50},       {75, B75},       {110, B110},     {150, B150},
                                   {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
                                   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                                   {57600, B57600}, {115200, B115200}};
  const long Bps = 115200L / (Divisor == 0 ? 1 : Divisor);
  const Rate* Best = &Rates[0];
  for (const Rate& R : Rates)
    if (std::labs(R.Bps - Bps) < std::labs(Best->Bps - Bps)) Best = &R;
  return Best->Code;
}

void ApplyFormat(FdLine& L) {
  if (L.Kind != FdLineKind::Serial || !L.FormatKnown) return;
  termios T{};
  if (tcgetattr(L.OutFd, &T) != 0) return;
  cfsetispeed(&T, SpeedOf(L.Divisor));
  cfsetospeed(&T, SpeedOf(L.Divisor));
  static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
  T.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  T.c_cflag |= Sizes[L.Lcr & LcrWordLength];
  if (L.Lcr & LcrTwoStopBits) T.c_cflag |= CSTOPB;
  if (L.Lcr & LcrParityEnable) {
    T.c_cflag |= PARENB;
    if (!(L.Lcr & LcrEvenParity)) T.c_cflag |= PARODD;
    if (L.Lcr & LcrStickParity) T.c_cflag |= CMSPAR;
  }
  tcsetattr(L.OutFd, TCSANOW, &T);
}

void LineSetFormat(void* Ctx, uint16_t Divisor, uint8_t Lcr) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  Lcr &= static_cast<uint8_t>(~(LcrDlab | LcrBreak));  // no part of the format
  if (L.FormatKnown && Divisor == L.Divisor && Lcr == L.Lcr) return;
  L.FormatKnown = true;
  L.Divisor = Divisor;
  L.Lcr = Lcr;
  ApplyFormat(L);
}

void LineSetModemControl(void* Ctx, bool Dtr, bool Rts) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  // The driver raises the lines again before every byte; only changes reach the device.
  if (!L.ModemLines || (L.DtrKnown && Dtr == L.Dtr && Rts == L.Rts)) return;
  int Raise = (Dtr ? TIOCM_DTR : 0) | (Rts ? TIOCM_RTS : 0);
  int Drop = (Dtr ? 0 : TIOCM_DTR) | (Rts ? 0 : TIOCM_RTS);
  if (Raise != 0) ioctl(L.OutFd, TIOCMBIS, &Raise);
  if (Drop != 0) ioctl(L.OutFd, TIOCMBIC, &Drop);
  L.DtrKnown = true;
  L.Dtr = Dtr;
  L.Rts = Rts;
}

uint8_t LineModemStatus(void* Ctx) {
  FdLine& L = *static_cast<FdLine*>(Ctx);
  if (!L.ModemLines) {
    // CTS stays up on a dead line so that the last messages do not stall the door.
    return static_cast<uint8_t>(LineCts | LineDsr | (Carrier(L) ? LineDcd : 0));
  }
  if (L.LooksSeen != Looks) {
    L.LooksSeen = Looks;
    L.ModemReads = 0;
  }
  if (L.ModemReads++ % ModemReadsPerRefresh == 0) {
    int Bits = 0;
    if (ioctl(L.OutFd, TIOCMGET, &Bits) == 0)
      L.ModemBits = static_cast<uint8_t>(((Bits & TIOCM_CTS) ? LineCts : 0) | ((Bits & TIOCM_DSR) ? LineDsr : 0) |
                                         ((Bits & TIOCM_RNG) ? LineRi : 0) | ((Bits & TIOCM_CAR) ? LineDcd : 0));
  }
  uint8_t Bits = L.ModemBits;
  if (!Carrier(L)) Bits = static_cast<uint8_t>((Bits & ~LineDcd) | LineCts);
  return Bits;
}

void RestoreFlags(int Fd, int Flags) {
  if (Flags >= 0) fcntl(Fd, F_SETFL, Flags);
}

void LineClose(void* Ctx) {
  FdLine* L = static_cast<FdLine*>(Ctx);
  WriteOut(*L);
  if (L->InWatch >= 0) PollUnwatch(L->InFd);
  if (L->OutWatch >= 0) PollUnwatch(L->OutFd);
  // Give inherited descriptors back as they came: the BBS goes on using them.
  if (L->TermiosSaved) tcsetattr(L->TermiosFd, TCSADRAIN, &L->SavedTermios);
  RestoreFlags(L->InFd, L->SavedInFlags);
  if (L->OutFd != L->InFd) RestoreFlags(L->OutFd, L->SavedOutFlags);
  if (L->OwnsFds) {
    close(L->InFd);
    if (L->OutFd != L->InFd) close(L->OutFd);
  }
  delete L;
}

int MakeNonBlocking(int Fd) {
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags >= 0 && !(Flags & O_NONBLOCK)) fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  return Flags;
}

void MakeRaw(FdLine& L, int Fd) {
  termios T{};
  if (tcgetattr(Fd, &T) != 0) return;
  if (!L.TermiosSaved) {
    L.TermiosSaved = true;
    L.TermiosFd = Fd;
    L.SavedTermios = T;
  }
  cfmakeraw(&T);
  T.c_cc[VMIN] = 1;
  T.c_cc[VTIME] = 0;
  if (L.Kind == FdLineKind::Serial) {
    // The modem's carrier is read from DCD, not acted on by the kernel; DTR stays up
    // when the door closes the device, so the modem keeps the call for the BBS.
    T.c_cflag |= CLOCAL | CREAD | CRTSCTS;
    T.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  }
  tcsetattr(Fd, TCSANOW, &T);
}
}  // namespace

CallerLine FdLineCreate(int InFd, int OutFd, FdLineKind Kind, bool OwnsFds) {
  FdLine* L = new FdLine;
  L->InFd = InFd;
  L->OutFd = OutFd;
  L->Kind = Kind;
  L->OwnsFds = OwnsFds;
  L->SavedInFlags = MakeNonBlocking(InFd);
  if (OutFd != InFd) L->SavedOutFlags = MakeNonBlocking(OutFd);
  if (isatty(InFd))
    MakeRaw(*L, InFd);
  else if (isatty(OutFd))
    MakeRaw(*L, OutFd);
  if (Kind == FdLineKind::Serial) {
    int Bits = 0;
    L->ModemLines = ioctl(OutFd, TIOCMGET, &Bits) == 0;
    // The door opened the device itself: its settings stay as they are at exit
    // (restoring them could bring HUPCL back and hang up on the caller).
    L->TermiosSaved = false;
  }
  struct stat Info{};
  L->Socket = fstat(OutFd, &Info) == 0 && S_ISSOCK(Info.st_mode);
  if (L->Socket) {
    // The line coalesces its own output; Nagle's delay would only add latency.
    int One = 1;
    setsockopt(OutFd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  }
  // What the caller sent before the door started is there at once.
  ReadIn(*L, true);
  UpdateWatch(*L);

  CallerLine Line;
  Line.Ctx = L;
  Line.Receive = LineReceive;
  Line.AnnouncesInput = true;
  Line.InputPending = [](void* Ctx) { return RxCount(*static_cast<const FdLine*>(Ctx)) > 0; };
  Line.Transmit = LineTransmit;
  Line.Flush = LineFlush;
  Line.SetModemControl = LineSetModemControl;
  Line.SetLineFormat = LineSetFormat;
  Line.ModemStatus = LineModemStatus;
  // Without modem lines the status follows the connection, which changes only here.
  Line.AnnouncesModemStatus = !L->ModemLines;
  Line.Close = LineClose;
  return Line;
}

FdLineStats FdLineGetStats(const CallerLine& Line) {
  const FdLine& L = *static_cast<const FdLine*>(Line.Ctx);
  FdLineStats S = L.Stats;
  S.Received = RxCount(L);
  S.Pending = TxCount(L);
  return S;
}

void FdLineDrain(const CallerLine& Line, int TimeoutMs) {
  FdLine& L = *static_cast<FdLine*>(Line.Ctx);
  for (;;) {
    WriteOut(L);
    if (TxCount(L) == 0 || L.Broken) break;
    pollfd P{L.OutFd, POLLOUT, 0};
    const int N = poll(&P, 1, TimeoutMs);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;  // the caller has taken nothing for TimeoutMs
  }
  UpdateWatch(L);
}

void FdLinesLook() {
  ++Looks;
  PollLook();
}

void CallerLinesHangUp() {
  HangUpSignal.store(true, std::memory_order_relaxed);
  CallerLineStatusChangedBySignal();
}
bool CallerLinesHungUp() { return HangUpSignal.load(std::memory_order_relaxed); }

// No hang-up signal taken yet, as in a new process.
void CallerLinesHangUpReset() { HangUpSignal.store(false, std::memory_order_relaxed); }

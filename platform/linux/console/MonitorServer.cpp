#include "platform/linux/console/MonitorServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <termios.h>
#include <vector>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/linux/console/MonitorProtocol.h"
#include "platform/linux/console/ScreenChange.h"
#include "platform/linux/EndCleanup.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"
#include "platform/pc/Video.h"

namespace {
// What is read of a monitor's bytes ahead of the frames taken: one frame of the
// largest size. The rest waits in the kernel, and holds the monitor back, as a
// keyboard's keys wait while its buffer is full.
constexpr std::size_t MonitorInputWindow = 3 + 65535;
// Descriptors kept free for the door's own use while monitors attach: the wall's save
// (lock, wall, temporary file, directory), a title, a shell's terminal.
constexpr long ReserveDescriptors = 16;
// A listener that could not accept (out of descriptors or memory) is looked at again
// after this long, not at every wait.
constexpr int64_t AcceptRetryNs = 1'000'000'000;
// The door's last screen and exit code get this long to leave at the end.
constexpr int EndDrainMs = 500;
// A shell's output waits in the kernel while this much is still on its way to the
// monitor: a slow monitor slows the shell, never the door.
constexpr std::size_t ShellOutputLimit = 256 * 1024;
// What the kernel holds for a monitor: a few screens. A monitor that stops reading
// then soon takes nothing, and is sent the screen as it is once it reads again rather
// than the steps in between.
constexpr int MonitorSendBuffer = 16 * 1024;
constexpr int RowBytes = ScreenColumns * 2;

struct Monitor {
  int Fd = -1;
  std::string In;
  std::string Out;  // not yet taken by the kernel; nothing is added while it holds bytes
  bool Greeted = false;
  bool Watching = false;
  bool Closed = false;
  ScreenShadow Shadow;  // what the monitor was sent
  winsize Size{25, 80, 0, 0};  // of the monitor's terminal, for a shell
  // What a key frame (for the keyboard) or a shell-input frame (for the shell's
  // terminal) brought that its taker had no room for yet; no later frame is taken
  // before it is handed on.
  uint8_t PendingType = 0;
  std::string Pending;
};

struct {
  bool Serving = false;
  bool HooksOn = false;
  bool FlushDue = false;
  bool KeysArrived = false;
  int Listener = -1;
  int LockFd = -1;
  int TimerFd = -1;
  bool TimerArmed = false;
  int RetryFd = -1;  // when the listener may try to accept again
  bool RefusalTold = false;  // of too many monitors, since the last one detached
  pid_t Owner = 0;
  int Node = 0;
  std::string Name;
  std::string Folder;  // the door's, told to monitors
  std::string Path;
  std::string LockPath;
  int64_t StartNs = 0;
  int64_t LastFlushNs = 0;
  // Since when the door has run without a wait (counted by the waits seen); a
  // door that has not waited since the first monitor came is taken as busy.
  uint64_t WaitsSeen = 0;
  int64_t AwakeSinceNs = 0;
  std::vector<std::unique_ptr<Monitor>> Monitors;
  Monitor* LastKeys = nullptr;    // whose keys were read last
  Monitor* ShellOwner = nullptr;  // whose terminal the shell runs on
  int ShellMaster = -1;
  bool ShellReading = true;  // the shell's output is read while its monitor takes it
} Server = {};

// The socket's and its lock's paths for a signal handler, which may use neither the
// heap nor a string.
char SignalPath[sizeof(sockaddr_un::sun_path)] = "";
char SignalLockPath[sizeof(sockaddr_un::sun_path) + 5] = "";
volatile sig_atomic_t SignalPathSet = 0;
pid_t SignalPathOwner = 0;

// The door runs headless, so standard error is the BBS's log and nothing is drawn on it.
void Tell(const std::string& Text) { ReportToSysop("console monitor: " + Text); }

void SetMonitorEvents(const Monitor& M) {
  short Events = M.Out.empty() ? 0 : POLLOUT;
  if (M.In.size() < MonitorInputWindow) Events |= POLLIN;
  PollSetEvents(M.Fd, Events);
}

void SetShellEvents() {
  if (Server.ShellMaster < 0) return;
  const Monitor* M = Server.ShellOwner;
  const bool Typed = M != nullptr && M->PendingType == FrameShellInput && !M->Pending.empty();
  PollSetEvents(Server.ShellMaster, static_cast<short>((Server.ShellReading ? POLLIN : 0) | (Typed ? POLLOUT : 0)));
}

void Send(Monitor& M) {
  while (!M.Out.empty()) {
    const ssize_t N = send(M.Fd, M.Out.data(), M.Out.size(), MSG_NOSIGNAL);
    if (N > 0) {
      M.Out.erase(0, static_cast<std::size_t>(N));
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    M.Closed = true;
    return;
  }
  SetMonitorEvents(M);
  if (&M == Server.ShellOwner && Server.ShellMaster >= 0 && M.Out.size() < ShellOutputLimit / 2) {
    Server.ShellReading = true;
    SetShellEvents();
  }
}

// Appends the changes since the monitor's last update: changed rows in runs, the bells,
// then the cursor, which ends the update.
void AppendUpdate(Monitor& M) {
  const ScreenPicture Picture = DoorScreenPicture();
  const ScreenChange C = TakeScreenChange(M.Shadow, Picture);
  for (int Row = 0; Row < ScreenRows;) {
    if ((C.Rows & (1u << Row)) == 0) {
      ++Row;
      continue;
    }
    int End = Row + 1;
    while (End < ScreenRows && (C.Rows & (1u << End)) != 0) ++End;
    std::string Payload;
    Payload += static_cast<char>(Row + 1);
    Payload += static_cast<char>(End - Row);
    Payload.append(reinterpret_cast<const char*>(Picture.Cells + Row * RowBytes),
                   static_cast<std::size_t>((End - Row) * RowBytes));
    AppendFrame(M.Out, FrameRows, Payload);
    Row = End;
  }
  if (C.Bells != 0) AppendFrame(M.Out, FrameBell, std::string(1, static_cast<char>(std::min<uint32_t>(C.Bells, 255))));
  if (C.Rows != 0 || C.Bells != 0 || C.CursorMoved) {
    std::string Payload;
    Payload += static_cast<char>(C.Column);
    Payload += static_cast<char>(C.Row);
    PutU16(Payload, Picture.Shape);
    AppendFrame(M.Out, FrameCursor, Payload);
  }
}

bool ScreenMoved(const Monitor& M) { return ScreenChanged(M.Shadow, DoorScreenPicture()); }

// The interval counts from the last update that carried anything, so the first change
// after a quiet spell goes out at once.
void Flush() {
  Server.FlushDue = false;
  bool Sent = false;
  for (auto& M : Server.Monitors) {
    // A monitor still taking the last update gets the latest screen when it has room.
    if (!M->Watching || M->Closed || !M->Out.empty()) continue;
    AppendUpdate(*M);
    if (M->Out.empty()) continue;
    Sent = true;
    Send(*M);
  }
  if (Sent) Server.LastFlushNs = ClockMonotonicNs();
}

void ArmTimer(int64_t InNs) {
  if (Server.TimerArmed) return;
  itimerspec Due{};
  Due.it_value.tv_sec = static_cast<time_t>(InNs / NsPerSecond);
  Due.it_value.tv_nsec = static_cast<long>(std::max<int64_t>(InNs % NsPerSecond, 1));
  timerfd_settime(Server.TimerFd, 0, &Due, nullptr);
  Server.TimerArmed = true;
}

void OnTimer(int Fd, short, void*) {
  uint64_t Expirations = 0;
  ssize_t Ignored = read(Fd, &Expirations, sizeof Expirations);
  (void)Ignored;
  Server.TimerArmed = false;
  Server.FlushDue = true;
  ServiceDue();
}

void RemoveClosed();
void HooksOff();
void TakeFrames(Monitor& M);

bool ServiceMonitors() {
  RemoveClosed();
  if (Server.Monitors.empty()) {
    HooksOff();
    return false;
  }
  // Keys that waited for room in the keyboard buffer, and the frames behind them; while
  // some still wait, the next entry point looks again (the door reading keys makes
  // room, and a wait would otherwise sleep with nothing to wake it).
  for (auto& M : Server.Monitors) {
    if (M->Closed || M->Pending.empty() || M->PendingType != FrameKeys) continue;
    if (KeyboardRoom() > 0) TakeFrames(*M);
    if (!M->Pending.empty() && M->PendingType == FrameKeys) ServiceDue();
  }
  // The caller's bytes go out first: a door that waits sends the update from its idle
  // hook, after its lines have been flushed; one busy for a whole interval without a
  // wait (a long display) sends it from here.
  const int64_t Now = ClockMonotonicNs();
  if (const uint64_t Waits = PlatformWaitCount(); Waits != Server.WaitsSeen) {
    Server.WaitsSeen = Waits;
    Server.AwakeSinceNs = Now;
  }
  if ((Server.FlushDue || Now - Server.LastFlushNs >= MonitorIntervalNs) &&
      Now - Server.AwakeSinceNs >= MonitorIntervalNs)
    Flush();
  const bool Keys = Server.KeysArrived;
  Server.KeysArrived = false;
  return Keys;
}

// Before the door sleeps, after the serial ports' idle hook has flushed the caller's
// lines (installed with the ports, before any monitor attached): what changed goes out
// now, or when the interval is over.
void IdleMonitors() {
  if (Server.FlushDue) {
    Flush();
    return;
  }
  bool Moved = false;
  for (auto& M : Server.Monitors)
    if (M->Watching && !M->Closed && M->Out.empty() && ScreenMoved(*M)) Moved = true;
  if (!Moved) return;
  const int64_t Since = ClockMonotonicNs() - Server.LastFlushNs;
  if (Since >= MonitorIntervalNs)
    Flush();
  else
    ArmTimer(MonitorIntervalNs - Since);
}

void HooksOn() {
  if (Server.HooksOn) return;
  Server.HooksOn = true;
  Server.WaitsSeen = PlatformWaitCount();
  Server.AwakeSinceNs = ClockMonotonicNs() - MonitorIntervalNs;
  AddServiceHook(ServiceMonitors);
  AddIdleHook(IdleMonitors);
  PollWatch(Server.TimerFd, POLLIN, OnTimer, nullptr);
}

void HooksOff() {
  if (!Server.HooksOn) return;
  Server.HooksOn = false;
  RemoveServiceHook(ServiceMonitors);
  RemoveIdleHook(IdleMonitors);
  PollUnwatch(Server.TimerFd);
  const itimerspec Off{};
  timerfd_settime(Server.TimerFd, 0, &Off, nullptr);
  Server.TimerArmed = false;
}

void CloseShellTerminal() {
  if (Server.ShellMaster < 0) return;
  PollUnwatch(Server.ShellMaster);
  close(Server.ShellMaster);  // the shell's session is hung up
  Server.ShellMaster = -1;
}

void RemoveClosed() {
  std::erase_if(Server.Monitors, [](const std::unique_ptr<Monitor>& M) {
    if (!M->Closed) return false;
    if (Server.LastKeys == M.get()) Server.LastKeys = nullptr;
    if (Server.ShellOwner == M.get()) {
      Server.ShellOwner = nullptr;
      CloseShellTerminal();
    }
    PollUnwatch(M->Fd);
    close(M->Fd);
    Server.RefusalTold = false;
    return true;
  });
}

// The shell's output, to its monitor as it comes, held in the kernel while the
// monitor has too much of it still to read.
void OnShellOutput(int Fd, short Revents, void*) {
  Monitor* M = Server.ShellOwner;
  if (M == nullptr || M->Closed) return;
  if ((Revents & POLLOUT) != 0) TakeFrames(*M);  // the terminal has room for what was typed
  if ((Revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char Buffer[16384];
  while (M->Out.size() < ShellOutputLimit) {
    const ssize_t N = read(Fd, Buffer, sizeof Buffer);
    if (N > 0) {
      AppendFrame(M->Out, FrameShellOutput, std::string_view(Buffer, static_cast<std::size_t>(N)));
      continue;
    }
    if (N < 0 && (errno == EINTR)) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    PollUnwatch(Fd);  // EIO: every program of the shell's session has let go of it
    break;
  }
  Send(*M);
  if (M->Out.size() >= ShellOutputLimit && Server.ShellMaster == Fd) {
    Server.ShellReading = false;
    SetShellEvents();
  }
}

// A key frame's keys as the keyboard buffer holds them: an extended key is 0 and its
// scan code in the same frame; a 0 that ends a frame is no key, and never pairs with
// the next frame's first byte.
std::string WholeKeys(std::string_view Payload) {
  std::string Keys;
  for (std::size_t I = 0; I < Payload.size(); ++I) {
    if (Payload[I] != '\0') {
      Keys += Payload[I];
    } else if (I + 1 < Payload.size()) {
      Keys.append(Payload.substr(I, 2));
      ++I;
    }
  }
  return Keys;
}

// What a monitor types on the shell's terminal: its keys as the terminal's bytes (an
// extended key means nothing there).
std::string TypedBytes(std::string_view Payload) {
  std::string Typed;
  for (std::size_t I = 0; I < Payload.size(); ++I) {
    if (Payload[I] == '\0') ++I;
    else Typed += Payload[I];
  }
  return Typed;
}

// Hands on what the last key or shell-input frame brought, as far as its taker has
// room; true once nothing is left.
bool HandOnPending(Monitor& M) {
  if (M.Pending.empty()) return true;
  if (M.PendingType == FrameKeys) {
    std::size_t Room = KeyboardRoom(), Taken = 0;
    while (Taken < M.Pending.size()) {
      const std::size_t Key = M.Pending[Taken] == '\0' ? 2 : 1;  // an extended key goes in whole
      if (Key > Room) break;
      for (std::size_t I = 0; I < Key; ++I) KeyboardPushKey(static_cast<uint8_t>(M.Pending[Taken + I]));
      Room -= Key;
      Taken += Key;
    }
    if (Taken > 0) {
      Server.KeysArrived = true;
      Server.LastKeys = &M;
      M.Pending.erase(0, Taken);
    }
  } else if (&M != Server.ShellOwner || Server.ShellMaster < 0) {
    M.Pending.clear();  // the shell has ended: typed for nobody
  } else {
    const ssize_t N = write(Server.ShellMaster, M.Pending.data(), M.Pending.size());
    if (N > 0) M.Pending.erase(0, static_cast<std::size_t>(N));
    else if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) M.Pending.clear();
    SetShellEvents();
  }
  return M.Pending.empty();
}

void Hold(Monitor& M, uint8_t Type, std::string Bytes) {
  M.PendingType = Type;
  M.Pending = std::move(Bytes);
}

void TakeFrames(Monitor& M) {
  if (!M.Greeted) {
    const Greeting G = TakeGreeting(M.In);
    if (G.Kind == GreetingKind::Incomplete) return;
    if (G.Kind != GreetingKind::Version || G.Version != MonitorProtocolVersion) {
      Tell(G.Kind == GreetingKind::Version
               ? "refused a monitor of protocol version " + std::to_string(G.Version) + " (this door speaks version " +
                     std::to_string(MonitorProtocolVersion) + ")"
               : "refused a connection that is not a monitor");
      M.Closed = true;
      return;
    }
    M.Greeted = true;
  }
  const bool Shell = &M == Server.ShellOwner && Server.ShellMaster >= 0;
  for (Frame F; HandOnPending(M) && TakeFrame(M.In, F);) {
    if (F.Type == FrameWatch && !M.Watching) {
      M.Watching = true;
      M.Shadow.Valid = false;
      Server.FlushDue = true;  // the current screen at once
    } else if (F.Type == FrameKeys && M.Watching && Shell) {
      // Typed before this monitor heard the shell had begun: the shell's, as a terminal
      // would have kept them for it.
      Hold(M, FrameShellInput, TypedBytes(F.Payload));
    } else if (F.Type == FrameKeys && M.Watching) {
      Hold(M, FrameKeys, WholeKeys(F.Payload));
    } else if (F.Type == FrameShellInput && Shell) {
      Hold(M, FrameShellInput, std::move(F.Payload));
    } else if (F.Type == FrameSize && F.Payload.size() >= 4) {
      M.Size.ws_col = static_cast<unsigned short>(std::clamp(GetU16(F.Payload, 0), 1u, 1000u));
      M.Size.ws_row = static_cast<unsigned short>(std::clamp(GetU16(F.Payload, 2), 1u, 1000u));
      if (Shell) ioctl(Server.ShellMaster, TIOCSWINSZ, &M.Size);
    }
  }
  SetMonitorEvents(M);  // reading on once the frames read ahead have room
}

void OnMonitor(int, short Revents, void* Ctx) {
  Monitor& M = *static_cast<Monitor*>(Ctx);
  if ((Revents & POLLOUT) != 0) {
    Send(M);
    if (M.Out.empty()) Server.FlushDue = true;  // room again: the latest screen
  }
  if ((Revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    char Buffer[4096];
    while (M.In.size() < MonitorInputWindow) {
      const ssize_t N = recv(M.Fd, Buffer, std::min(sizeof Buffer, MonitorInputWindow - M.In.size()), 0);
      if (N > 0) {
        M.In.append(Buffer, static_cast<std::size_t>(N));
        continue;
      }
      if (N < 0 && errno == EINTR) continue;
      if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      M.Closed = true;  // the monitor detached
      break;
    }
    // A monitor that hung up while its keys still wait in the kernel is gone: what it
    // typed last goes with it, rather than the door waking for its hang-up again and again.
    if (!M.Closed && M.In.size() >= MonitorInputWindow && (Revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      M.Closed = true;
    if (!M.Closed) TakeFrames(M);
  }
  ServiceDue();
}

std::string InfoPayload() {
  std::string Payload;
  PutU16(Payload, static_cast<unsigned>(Server.Node) & 0xFFFF);
  const int64_t Minutes = (ClockNowNs() - Server.StartNs) / (60 * NsPerSecond);
  PutU16(Payload, static_cast<unsigned>(std::clamp<int64_t>(Minutes, 0, 0xFFFF)));
  Payload += Server.Name;
  return Payload;
}

void Refuse(int Fd, const std::string& Reason) {
  const std::string Refusal = MonitorRefusal(Reason);
  ssize_t Ignored = send(Fd, Refusal.data(), Refusal.size(), MSG_NOSIGNAL);
  (void)Ignored;
  close(Fd);
}

// Descriptors are handed out lowest first, so all below Fd are in use: what is left
// free is at most what lies between Fd and the limit.
bool DescriptorsToSpare(int Fd) {
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<long>(Fd) + ReserveDescriptors < static_cast<long>(Limit.rlim_cur);
}

void OnRetry(int Fd, short, void*) {
  uint64_t Expirations = 0;
  ssize_t Ignored = read(Fd, &Expirations, sizeof Expirations);
  (void)Ignored;
  PollSetEvents(Server.Listener, POLLIN);
}

// Out of descriptors or memory: the connection stays queued, and the listener is
// looked at again later; at every wait it would keep the door spinning.
void PauseListener() {
  PollSetEvents(Server.Listener, 0);
  itimerspec Due{};
  Due.it_value.tv_sec = static_cast<time_t>(AcceptRetryNs / NsPerSecond);
  Due.it_value.tv_nsec = static_cast<long>(AcceptRetryNs % NsPerSecond);
  timerfd_settime(Server.RetryFd, 0, &Due, nullptr);
}

void OnListener(int, short, void*) {
  for (;;) {
    const int Fd = accept4(Server.Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        Tell(std::string("cannot take a monitor now: ") + std::strerror(errno));
        PauseListener();
      }
      return;
    }
    ucred Peer{};
    socklen_t Length = sizeof Peer;
    if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0 || !MonitorPeerAllowed(Peer.uid, geteuid())) {
      Tell("refused a monitor of user " + std::to_string(Peer.uid) + " (process " + std::to_string(Peer.pid) +
           "): only the door's own user and root may attach");
      Refuse(Fd, "only the door's own user and root may attach");
      continue;
    }
    const auto Attached = std::count_if(Server.Monitors.begin(), Server.Monitors.end(),
                                        [](const std::unique_ptr<Monitor>& M) { return !M->Closed; });
    if (Attached >= MonitorsMax || !DescriptorsToSpare(Fd)) {
      const std::string Why = Attached >= MonitorsMax
                                  ? "too many monitors: " + std::to_string(MonitorsMax) + " are attached"
                                  : "too many monitors: the door keeps its last descriptors for its files";
      if (!Server.RefusalTold) Tell("refused a monitor and any more until one detaches: " + Why);
      Server.RefusalTold = true;
      Refuse(Fd, Why);
      continue;
    }
    setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &MonitorSendBuffer, sizeof MonitorSendBuffer);
    auto M = std::make_unique<Monitor>();
    M->Fd = Fd;
    M->Out = MonitorGreeting();
    AppendFrame(M->Out, FrameInfo, InfoPayload());
    AppendFrame(M->Out, FrameFolder, Server.Folder);
    PollWatch(Fd, POLLIN, OnMonitor, M.get());
    Send(*M);
    Server.Monitors.push_back(std::move(M));
    HooksOn();
  }
}

void RemoveSocket() {
  if (!Server.Serving || getpid() != Server.Owner) return;
  SignalPathSet = 0;
  unlink(Server.Path.c_str());
  unlink(Server.LockPath.c_str());  // still held: no door could have taken it meanwhile
  Server.Serving = false;
}

// The last resort for an end that skips MonitorServerStop; a forked child leaves it be.
void RemoveSocketAtExit() { RemoveSocket(); }

// The same from the handler of a signal that ends the process: no heap, no string.
void RemoveSocketFromSignal() {
  if (SignalPathSet && getpid() == SignalPathOwner) {
    unlink(SignalPath);
    unlink(SignalLockPath);
  }
  SignalPathSet = 0;
}

bool SameFile(int Fd, const std::string& Path) {
  struct stat Open{}, Named{};
  return fstat(Fd, &Open) == 0 && lstat(Path.c_str(), &Named) == 0 && Open.st_dev == Named.st_dev &&
         Open.st_ino == Named.st_ino;
}

// Takes the lock beside Path (a door holds it while it runs: the kernel lets go of it
// with the process, so it tells a live door from one that died). The lock file is
// removed by the door at its end and by whoever sweeps a dead door's socket, so the one
// locked must still be the one named.
enum class Claim { Taken, Held, Failed };
Claim LockBeside(const std::string& Path, int& LockFd) {
  const std::string Lock = Path + ".lock";
  for (int Try = 0; Try < 5; ++Try) {
    LockFd = open(Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFd < 0) {
      Tell("cannot open " + Lock + ": " + std::strerror(errno));
      return Claim::Failed;
    }
    if (flock(LockFd, LOCK_EX | LOCK_NB) != 0) {
      close(LockFd);
      LockFd = -1;
      return Claim::Held;
    }
    if (SameFile(LockFd, Lock)) return Claim::Taken;
    close(LockFd);
    LockFd = -1;
  }
  Tell("cannot keep a lock on " + Lock);
  return Claim::Failed;
}

bool Listen(const std::string& Path) {
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);  // the caller checked the length
  struct stat St{};
  if (lstat(Path.c_str(), &St) == 0) {
    if (!S_ISSOCK(St.st_mode)) {
      Tell(Path + " exists and is not a socket; this door runs without a monitor");
      return false;
    }
    unlink(Path.c_str());  // left by a door that died
  }
  Server.Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Server.Listener < 0) {
    Tell(std::string("cannot create a socket: ") + std::strerror(errno));
    return false;
  }
  const mode_t Previous = umask(077);
  const int Bound = bind(Server.Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
  umask(Previous);
  if (Bound != 0 || chmod(Path.c_str(), 0600) != 0 || listen(Server.Listener, 8) != 0) {
    Tell("cannot listen on " + Path + ": " + std::strerror(errno));
    if (Bound == 0) unlink(Path.c_str());
    return false;
  }
  return true;
}

// The sockets of doors that died without removing them (killed outright) are removed
// when the next door starts: the names of Pattern's whose process is gone and whose
// lock nobody holds. The directory is private to the door's user.
void RemoveDeadSockets(const std::string& Directory, const std::string& Pattern) {
  DIR* D = opendir(Directory.c_str());
  if (D == nullptr) return;
  std::vector<std::string> Dead;
  while (const dirent* E = readdir(D)) {
    std::string_view Name = E->d_name;
    if (Name.ends_with(".lock")) Name.remove_suffix(5);
    long Pid = -1;
    if (!MonitorNameMatches(Pattern, Name, Pid) || Pid <= 0 || Pid == getpid()) continue;
    if (kill(static_cast<pid_t>(Pid), 0) == 0 || errno != ESRCH) continue;
    Dead.emplace_back(Name);
  }
  closedir(D);
  std::sort(Dead.begin(), Dead.end());
  Dead.erase(std::unique(Dead.begin(), Dead.end()), Dead.end());
  for (const std::string& Name : Dead) {
    const std::string Path = Directory + "/" + Name, Lock = Path + ".lock";
    // A door of another process namespace sharing the directory still holds its lock.
    const int Fd = open(Lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (Fd >= 0 && (flock(Fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(Fd, Lock))) {
      close(Fd);
      continue;
    }
    struct stat St{};
    if (lstat(Path.c_str(), &St) == 0 && S_ISSOCK(St.st_mode)) unlink(Path.c_str());
    if (Fd >= 0) {
      unlink(Lock.c_str());
      close(Fd);
    }
  }
}

// Claims the socket at Path and listens; another door's live socket is never taken
// over. Held tells that case.
Claim Serve(const std::string& Path) {
  if (Path.size() >= sizeof(sockaddr_un::sun_path)) {
    Tell("the socket path " + Path + " is too long; this door runs without a monitor");
    return Claim::Failed;
  }
  const Claim Lock = LockBeside(Path, Server.LockFd);
  if (Lock != Claim::Taken) return Lock;
  if (Listen(Path)) return Claim::Taken;
  unlink((Path + ".lock").c_str());
  close(Server.LockFd);
  Server.LockFd = -1;
  return Claim::Failed;
}

void GiveUp() {
  for (int* Fd : {&Server.Listener, &Server.LockFd, &Server.TimerFd, &Server.RetryFd})
    if (*Fd >= 0) {
      close(*Fd);
      *Fd = -1;
    }
}
}  // namespace

void MonitorServerStart(int Node, const std::string& CallerName) {
  if (Server.Serving) return;
  std::string Error;
  const std::string Pattern = MonitorSocketPattern(std::getenv("QUORVANE_CONSOLE"), Error);
  if (Pattern.empty()) {
    if (!Error.empty()) Tell(Error + "; the door runs without a monitor");
    return;
  }
  std::string Path = MonitorExpandPattern(Pattern, Node, getpid());
  const std::size_t Slash = Path.rfind('/');
  const std::string Directory = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
  std::string Why;
  if (!MonitorDirectoryUsable(Directory, Why)) {
    Tell(Why + "; the door runs without a monitor");
    return;
  }
  const std::string WithPid = MonitorPatternWithPid(Pattern);
  RemoveDeadSockets(Directory, WithPid);
  Claim Served = Serve(Path);
  // A door left running on this node (one whose caller's hang-up its BBS missed) keeps
  // its socket; this visit is served beside it, told apart by the process id.
  if (Served == Claim::Held && WithPid != Pattern) {
    const std::string Beside = MonitorExpandPattern(WithPid, Node, getpid());
    Served = Serve(Beside);
    if (Served == Claim::Taken) Tell("another door is serving its console on " + Path + "; this door serves it on " + Beside);
    Path = Beside;
  }
  if (Served != Claim::Taken) {
    if (Served == Claim::Held) Tell("another door is serving its console on " + Path + "; this door runs without a monitor");
    GiveUp();
    return;
  }
  Server.TimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  Server.RetryFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (Server.TimerFd < 0 || Server.RetryFd < 0) {
    Tell(std::string("cannot create a timer: ") + std::strerror(errno));
    unlink(Path.c_str());
    unlink((Path + ".lock").c_str());
    GiveUp();
    return;
  }
  AddEndCleanup(RemoveSocketFromSignal, RemoveSocketAtExit);
  Server.Serving = true;
  Server.Owner = getpid();
  Server.Node = Node;
  Server.Name = CallerName;
  char Here[PATH_MAX];
  Server.Folder = getcwd(Here, sizeof Here) != nullptr ? Here : "";
  Server.Path = Path;
  Server.LockPath = Path + ".lock";
  Server.StartNs = ClockNowNs();
  std::memcpy(SignalPath, Path.c_str(), Path.size() + 1);  // Serve checked the length
  std::memcpy(SignalLockPath, Server.LockPath.c_str(), Server.LockPath.size() + 1);
  SignalPathOwner = Server.Owner;
  SignalPathSet = 1;
  PollWatch(Server.Listener, POLLIN, OnListener, nullptr);
  PollWatch(Server.RetryFd, POLLIN, OnRetry, nullptr);
}

void MonitorServerStop(int ExitCode) {
  if (!Server.Serving) return;
  PollUnwatch(Server.Listener);
  PollUnwatch(Server.RetryFd);
  RemoveSocket();
  HooksOff();
  // The last screen and the exit code, to every monitor that still reads.
  for (auto& M : Server.Monitors) {
    if (M->Closed || !M->Watching) continue;
    AppendUpdate(*M);
    AppendFrame(M->Out, FrameEnd, std::string(1, static_cast<char>(ExitCode & 0xFF)));
  }
  // A kernel wait of its own, so on the kernel's clock.
  const int64_t Deadline = RealMonotonicNs() + EndDrainMs * 1'000'000LL;
  for (auto& M : Server.Monitors) {
    while (!M->Closed && !M->Out.empty()) {
      Send(*M);
      const int64_t Left = (Deadline - RealMonotonicNs()) / 1'000'000;
      if (M->Out.empty() || Left <= 0) break;
      pollfd P{M->Fd, POLLOUT, 0};
      poll(&P, 1, static_cast<int>(Left));
    }
    PollUnwatch(M->Fd);
    close(M->Fd);
  }
  Server.Monitors.clear();
  GiveUp();
}

int MonitorShellBegin() {
  RemoveClosed();
  Monitor* M = Server.LastKeys;
  if (!Server.Serving || M == nullptr || !M->Watching || Server.ShellMaster >= 0) return -1;
  const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0) return -1;
  int Slave = -1;
  if (grantpt(Master) == 0 && unlockpt(Master) == 0)
    if (const char* Name = ptsname(Master); Name != nullptr) Slave = open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Slave < 0) {
    close(Master);
    return -1;
  }
  ioctl(Master, TIOCSWINSZ, &M->Size);
  fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  // The door's screen as the shell starts ("Type EXIT ...") stays on the monitor's
  // terminal above the shell.
  Flush();
  AppendUpdate(*M);  // also when it was still taking the last one
  AppendFrame(M->Out, FrameShellBegin, {});
  Send(*M);
  Server.ShellOwner = M;
  Server.ShellMaster = Master;
  PollWatch(Master, POLLIN, OnShellOutput, nullptr);
  return Slave;
}

void MonitorShellEnd() {
  if (Server.ShellMaster >= 0) OnShellOutput(Server.ShellMaster, POLLIN, nullptr);  // its last words
  CloseShellTerminal();
  if (Monitor* M = Server.ShellOwner; M != nullptr && !M->Closed) {
    AppendFrame(M->Out, FrameShellEnd, {});
    M->Shadow.Valid = false;  // the whole screen again after the shell's
    Send(*M);
  }
  Server.ShellOwner = nullptr;
  Server.FlushDue = true;
  ServiceDue();
}

#include "platform/linux/Host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/Process.h"
#include "platform/line/CallerLine.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/linux/lines/Lines.h"
#include "platform/linux/console/SysopConsole.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/VisitLog.h"
#include "platform/pc/Clock.h"

namespace {
void OnBreak(int) {
  RequestBreak();
  PollWakeFromSignal();
}
void OnTerminate(int) {
  RequestTerminate();
  PollWakeFromSignal();
}
// The door's controlling terminal when it is not the caller's line (the sysop's
// terminal, drawn on or not); -1 when there is none.
int SysopTty = -1;
// The controlling terminal is the caller's line: its hang-up is the caller's.
bool CallersTty = false;

void FindSysopTty() {
  const int Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return;
  // A BBS that runs the door on the caller's pseudo-terminal makes it the door's
  // controlling terminal: its hang-up is the caller's.
  struct stat Tty{};
  bool CallersLine = false;
  if (CallerOnStdio() && fstat(Fd, &Tty) == 0)
    for (const int Std : {STDIN_FILENO, STDOUT_FILENO}) {
      struct stat S{};
      if (fstat(Std, &S) == 0 && S_ISCHR(S.st_mode) && S.st_rdev == Tty.st_rdev) CallersLine = true;
    }
  CallersTty = CallersLine;
  if (CallersLine)
    close(Fd);
  else
    SysopTty = Fd;
}

bool SysopTtyHungUp() {
  if (SysopTty < 0) return false;
  pollfd P{SysopTty, 0, 0};
  return poll(&P, 1, 0) == 1 && (P.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The terminal's hang-up brings its SIGHUPs at once (from the kernel, and from a shell
// that passes its own on); one that comes later is a BBS telling of the caller.
constexpr int64_t SysopTtySignalsNs = 5'000'000'000;
std::atomic<int64_t> SysopTtyGoneNs{-1};
static_assert(std::atomic<int64_t>::is_always_lock_free);

bool FromSysopTty() {
  if (!SysopTtyHungUp()) return false;
  const int64_t Now = ClockMonotonicNs();
  int64_t Gone = -1;
  if (SysopTtyGoneNs.compare_exchange_strong(Gone, Now)) return true;
  return Now - Gone < SysopTtySignalsNs;
}

// BBS packages send SIGHUP when the caller hangs up: the carrier is gone. The kernel
// (or the shell that ran the door) sends it too when the door's terminal goes away
// (its window closed, or a BBS's pseudo-terminal given up), which leaves the caller's
// visit alone unless that terminal is the caller's line. The kernel's own is told
// apart by its origin, even once the terminal can no longer be looked at.
void OnHangUp(int, siginfo_t* Info, void*) {
  const int Saved = errno;
  const bool FromKernel = Info != nullptr && Info->si_code == SI_KERNEL;
  const bool FromTerminal = FromSysopTty();  // notes the time of a hang-up for the signals after it
  if (FromKernel ? CallersTty : !FromTerminal) CallerLinesHangUp();
  PollWakeFromSignal();
  errno = Saved;
}

void InstallSignals() {
  struct sigaction Sa{};
  sigemptyset(&Sa.sa_mask);
  Sa.sa_handler = OnBreak;
  sigaction(SIGINT, &Sa, nullptr);
  Sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &Sa, nullptr);
  struct sigaction HangUp{};
  sigemptyset(&HangUp.sa_mask);
  HangUp.sa_sigaction = OnHangUp;
  HangUp.sa_flags = SA_SIGINFO;
  sigaction(SIGHUP, &HangUp, nullptr);
  // A caller who hangs up must not kill the door through a write; the line notices it.
  Sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &Sa, nullptr);
  // A file-size limit reached during a save is a full disk (error 101) with an orderly
  // end, not a death half-way.
  sigaction(SIGXFSZ, &Sa, nullptr);
  // A hang-up held back since the program began is taken now.
  sigset_t Held;
  sigemptyset(&Held);
  sigaddset(&Held, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &Held, nullptr);
}
}  // namespace

std::string GetCurrentDir() {
  char Buffer[PATH_MAX];
  return getcwd(Buffer, sizeof Buffer) != nullptr ? std::string(Buffer) : std::string();
}

int SetCurrentDir(const std::string& Path) {
  if (chdir(Path.c_str()) == 0) return 0;
  return errno == EACCES ? 5 : 3;
}

int HostRun(const std::vector<std::string>& Params, const DoorLaunch& Launch, void (*Main)()) {
  GiveCallerLine(Launch.Line);
  SetDoorFolder(Launch.Dir);
  SetDropFileOption(Launch.Drop);
  SetCommandLine(Params);
  SetClockBackend(RealClockBackend());
  FindSysopTty();
  InstallSignals();

  VisitLogOpen();
  SysopConsoleStart(ChooseConsoleMode(CallerOnStdio()));
  OpenCallerLines();
  int Code = RunProgram(Main);
  SysopConsoleEndMonitors(Code);
  CloseCallerLines();
  SysopConsoleStop();
  // The visit's messages first, while the visit log is open; then the log's own.
  FlushDeferredStandardError();
  VisitLogWrite();
  FlushDeferredStandardError();
  return Code;
}

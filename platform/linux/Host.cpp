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
#include "platform/linux/FdLine.h"
#include "platform/linux/MonitorClient.h"
#include "platform/linux/MonitorServer.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/VisitLog.h"
#include "platform/pc/Clock.h"
#include "platform/pc/SysopTerminal.h"

namespace {
const char* const Usage =
    "Usage: quorvane DOORCFG [/L | IRQ]\n"
    "       quorvane --attach [SOCKET | DIRECTORY]\n"
    "       quorvane --wall [DIR] [--remove N]\n"
    "       quorvane -h | --help | --version\n"
    "\n"
    "  DOORCFG   the door configuration file (BBS type, drop-file directory, two free\n"
    "            lines, locked port rate)\n"
    "  /L        log a caller on at the local keyboard instead of reading a drop file\n"
    "  IRQ       interrupt line 0..15 of the serial port instead of its standard one\n"
    "  --attach  watch and help a caller of a door that runs without a terminal: its\n"
    "            console socket, or a directory of them (default: the doors of this\n"
    "            user); Ctrl-] detaches\n"
    "  --wall    list the entries of DIR's Wall.dat (default: the current directory),\n"
    "            newest first; --remove N removes entry N of that list\n"
    "\n"
    "Platform settings:\n"
    "  QUORVANE_COM1 .. QUORVANE_COM4   the caller line behind each COM port:\n"
    "      /dev/ttyS0 (any serial device path; default /dev/ttyS0 .. /dev/ttyS3)\n"
    "      stdio            the caller on standard input and output\n"
    "      fd:N             an inherited socket or terminal descriptor\n"
    "      tcp:HOST:PORT    listen and take one caller, speaking telnet\n"
    "      connect:HOST:PORT  connect to a BBS waiting on a socket\n"
    "    options, appended with commas: telnet, utf8, cp437, irq=N\n"
    "  QUORVANE_CONSOLE   the console of a door without a terminal, served to monitors:\n"
    "      (not set)        $XDG_RUNTIME_DIR/quorvane/node<N>.sock, or\n"
    "                       /tmp/quorvane-<uid>/node<N>.sock\n"
    "      unix:PATH        that socket (%N becomes the node number)\n"
    "      none             no socket; never draw on the terminal or read its keys\n"
    "  QUORVANE_LOG=FILE | syslog   one line per visit: who, how long, how it ended\n"
    "  COMSPEC (or SHELL)      the shell for the sysop's drop to DOS\n"
    "\n"
    "The manual page quorvane(1) has the details: man quorvane\n";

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
// (or the shell that ran the door) sends it too when the sysop's terminal goes away
// (its window closed), which leaves the caller's visit alone.
void OnHangUp(int) {
  const int Saved = errno;
  if (!FromSysopTty()) CallerLinesHangUp();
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
  Sa.sa_handler = OnHangUp;
  sigaction(SIGHUP, &Sa, nullptr);
  // A caller who hangs up must not kill the door through a write; the line notices it.
  Sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &Sa, nullptr);
  // A file-size limit reached during a save is a full disk (error 101) with an orderly
  // end, not a death half-way.
  sigaction(SIGXFSZ, &Sa, nullptr);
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

int HostRun(int Argc, char** Argv, void (*Main)()) {
  if (Argc >= 2 && (std::strcmp(Argv[1], "--help") == 0 || std::strcmp(Argv[1], "-h") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Argc >= 2 && std::strcmp(Argv[1], "--version") == 0) {
    std::printf("Quorvane %s\n", QUORVANE_VERSION);
    return 0;
  }
  if (Argc >= 2 && std::strcmp(Argv[1], "--attach") == 0) {
    if (Argc > 3) {
      std::fputs(Usage, stderr);
      return 2;
    }
    return MonitorAttach(Argc == 3 ? Argv[2] : nullptr);
  }
  SetCommandLine(std::vector<std::string>(Argv + 1, Argv + Argc));
  SetClockBackend(RealClockBackend());
  FindSysopTty();
  InstallSignals();

  VisitLogOpen();
  SysopTerminalStart(ChooseConsoleMode(CallerOnStdio()));
  OpenCallerLines();
  int Code = RunProgram(Main);
  MonitorServerStop(Code);
  CloseCallerLines();
  SysopTerminalStop();
  VisitLogWrite();
  FlushDeferredStandardError();
  return Code;
}

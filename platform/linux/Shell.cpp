// SPDX-License-Identifier: MIT
// The sysop's shell on Linux: the interpreter runs in a process group of its own that
// holds the terminal's foreground, so Ctrl-C, Ctrl-Z and Ctrl-\ reach the shell and its
// programs only; the door waits in the poll loop, servicing its lines, until it ends.
#include "platform/dos/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/console/SysopConsole.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Service.h"

namespace {
// A shell stopped by the sysop's Ctrl-Z would leave the door waiting with no terminal:
// it is continued, looked at this often (its end wakes the wait at once).
constexpr int64_t StopCheckNs = NsPerSecond;

bool Executable(const std::string& Path) {
  struct stat Info{};
  return stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && access(Path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a directory, else found in PATH.
std::string Locate(const std::string& Program) {
  if (Program.empty()) return {};
  if (Program.find('/') != std::string::npos) return Executable(Program) ? Program : std::string();
  const char* Path = std::getenv("PATH");
  std::string Dirs = Path != nullptr ? Path : "/usr/bin:/bin";
  for (std::size_t From = 0; From <= Dirs.size();) {
    std::size_t To = Dirs.find(':', From);
    if (To == std::string::npos) To = Dirs.size();
    const std::string Dir = To > From ? Dirs.substr(From, To - From) : ".";
    if (const std::string Candidate = Dir + "/" + Program; Executable(Candidate)) return Candidate;
    From = To + 1;
  }
  return {};
}

// tcsetpgrp from a background process group raises SIGTTOU unless it is blocked.
void GiveForeground(pid_t Group) {
  sigset_t Block, Old;
  sigemptyset(&Block);
  sigaddset(&Block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &Block, &Old);
  tcsetpgrp(STDIN_FILENO, Group);
  sigprocmask(SIG_SETMASK, &Old, nullptr);
}

// In the child, between fork and exec: only async-signal-safe calls.
// MonitorTerminal: the slave side of a monitor's pseudo-terminal, or -1.
[[noreturn]] void StartChild(const char* Path, char* const* Argv, bool OnTerminal, bool Foreground,
                             int MonitorTerminal) {
  // On a monitor's terminal the shell leads a session of its own with that terminal as
  // its controlling one, so its job control and Ctrl-C work there.
  if (MonitorTerminal >= 0) {
    setsid();
    ioctl(MonitorTerminal, TIOCSCTTY, 0);
  } else {
    setpgid(0, 0);
  }
  if (Foreground) GiveForeground(getpid());
  // What the door catches is reset by exec; what it ignores (SIGPIPE, SIGXFSZ) must be
  // reset here.
  struct sigaction Default{};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  for (int Signal = 1; Signal < NSIG; ++Signal)
    if (Signal != SIGKILL && Signal != SIGSTOP) sigaction(Signal, &Default, nullptr);
  sigset_t None;
  sigemptyset(&None);
  sigprocmask(SIG_SETMASK, &None, nullptr);
  if (MonitorTerminal >= 0) {
    for (int Fd = 0; Fd <= 2; ++Fd) dup2(MonitorTerminal, Fd);
  } else if (OnTerminal) {
    // The shell writes its prompt to standard error: the terminal, not the BBS's log.
    dup2(STDOUT_FILENO, STDERR_FILENO);
  } else {
    // No terminal to give: standard input and output may be the caller's line.
    const int Null = open("/dev/null", O_RDWR);
    for (int Fd = 0; Fd <= 2; ++Fd) dup2(Null, Fd);
  }
  // Nothing of the door's beyond the three standard descriptors, whatever was left
  // without close-on-exec: no caller line, no wall file, no poll or wake descriptor.
  close_range(3, ~0U, 0);
  execv(Path, Argv);
  _exit(127);
}

void OnChildEnded(int, short, void*) {}  // the wake-up is all

// Written on the shell's terminal by the door, which is not in its foreground: with
// TOSTOP set the write would stop the door unless SIGTTOU is blocked.
void Tell(int Fd, const char* Text) {
  if (Fd < 0) return;
  sigset_t Block, Old;
  sigemptyset(&Block);
  sigaddset(&Block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &Block, &Old);
  for (std::size_t Done = 0, Size = std::strlen(Text); Done < Size;) {
    const ssize_t N = write(Fd, Text + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<std::size_t>(N);
  }
  sigprocmask(SIG_SETMASK, &Old, nullptr);
}

struct Child {
  pid_t Pid = -1;
  int PidFd = -1;
  int NoticeFd = -1;  // the shell's terminal as the door writes on it, when it has one
  bool Foreground = false;
  ShellTerminal Terminal;
  bool Ended = false;

  // Also when the door ends during the shell (SIGTERM unwinds through the wait): the
  // shell is hung up, and the terminal is the door's again for its last screen.
  ~Child() {
    if (!Ended && Pid > 0) {
      kill(-Pid, SIGHUP);
      kill(-Pid, SIGCONT);
    }
    if (PidFd >= 0) {
      PollUnwatch(PidFd);
      close(PidFd);
    }
    if (NoticeFd >= 0 && NoticeFd != STDOUT_FILENO) close(NoticeFd);
    if (Foreground) GiveForeground(getpgrp());
    TakeBackShellTerminal(Terminal);
  }
};
}  // namespace

bool RunSysopShell(const std::string& Program, bool (*CallerGone)()) {
  const std::string Path = Locate(Program);
  if (Path.empty()) return false;
  std::string Name = Program;
  char* Argv[] = {Name.data(), nullptr};

  Child C;
  C.Terminal = LendShellTerminal();
  const bool OnTerminal = C.Terminal.DoorTerminal;
  C.Foreground = OnTerminal && tcgetpgrp(STDIN_FILENO) == getpgrp();
  const int MonitorTerminal = C.Terminal.MonitorFd;
  C.Pid = fork();
  if (C.Pid == 0) StartChild(Path.c_str(), Argv, OnTerminal, C.Foreground, MonitorTerminal);
  if (MonitorTerminal >= 0) {
    // Kept open for a notice: what the door writes on it reaches the monitor as the
    // shell's own output.
    C.NoticeFd = fcntl(MonitorTerminal, F_DUPFD_CLOEXEC, 3);
    close(MonitorTerminal);
  } else if (OnTerminal) {
    C.NoticeFd = STDOUT_FILENO;
  }
  if (C.Pid < 0) {
    C.Foreground = false;
    return false;
  }
  // Set on both sides, whichever runs first (a session leader sets its own).
  if (MonitorTerminal < 0) setpgid(C.Pid, C.Pid);
  if (C.Foreground) GiveForeground(C.Pid);
  C.PidFd = static_cast<int>(syscall(SYS_pidfd_open, C.Pid, 0));
  if (C.PidFd >= 0) PollWatch(C.PidFd, POLLIN, OnChildEnded, nullptr);

  bool Told = false;
  for (;;) {
    if (!Told && CallerGone != nullptr && CallerGone()) {
      Told = true;
      Tell(C.NoticeFd, ShellCallerGoneNotice);
    }
    int Status = 0;
    const pid_t Got = waitpid(C.Pid, &Status, WNOHANG | WUNTRACED);
    if (Got == C.Pid && WIFSTOPPED(Status)) {
      kill(-C.Pid, SIGCONT);
    } else if (Got == C.Pid || (Got < 0 && errno != EINTR)) {
      C.Ended = true;
      break;
    }
    PlatformWaitUntil(ClockNowNs() + StopCheckNs);
  }
  return true;
}

// SPDX-License-Identifier: MIT
// Starting the door the ways a BBS package or a service manager does: in a working
// directory of their choosing, with the caller on a pseudo-terminal or a socket as
// standard I/O, or with a socket left open at a descriptor number, and ending it with
// the signals a BBS sends at hang-up. Header only.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/RemoteCaller.h"

struct LaunchPlan {
  std::string Cwd;
  std::vector<std::string> Argv;  // Argv[0] a path
  std::vector<std::string> Env;   // NAME=VALUE, added to the inherited environment
  int Stdio = -1;                 // descriptor for standard input and output; -1: /dev/null
  bool StderrToo = false;         // standard error on Stdio as well (inetd does so)
  bool ControllingTerminal = false;  // Stdio (or Tty) is a terminal that becomes the door's own
  int Tty = -1;                   // a controlling terminal apart from Stdio, not left open
  int Inherit = -1;               // a descriptor left open for the door ...
  int InheritAs = -1;             // ... at this number
  std::string ErrFile;            // standard error when not on Stdio; empty: /dev/null
};

// Forks and execs; the child's process id, or -1.
inline pid_t Launch(const LaunchPlan& S) {
  const pid_t Pid = fork();
  if (Pid != 0) return Pid;
  if (S.ControllingTerminal) {
    setsid();
    ioctl(S.Tty >= 0 ? S.Tty : S.Stdio, TIOCSCTTY, 0);
  }
  if (S.Tty >= 0 && S.Tty != S.Stdio) close(S.Tty);
  if (!S.Cwd.empty() && chdir(S.Cwd.c_str()) != 0) _exit(127);
  const int In = S.Stdio >= 0 ? S.Stdio : open("/dev/null", O_RDONLY);
  const int Err = S.StderrToo ? S.Stdio
                  : S.ErrFile.empty() ? open("/dev/null", O_WRONLY)
                                      : open(S.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int Out = S.Stdio >= 0 ? S.Stdio : open("/dev/null", O_WRONLY);
  dup2(In, 0);
  dup2(Out, 1);
  dup2(Err, 2);
  if (S.Inherit >= 0) {
    // dup2 leaves the copy open across exec; a descriptor already at that number keeps
    // its close-on-exec flag, which is cleared instead.
    if (S.Inherit == S.InheritAs)
      fcntl(S.Inherit, F_SETFD, 0);
    else
      dup2(S.Inherit, S.InheritAs);
  }
  // Nothing else the test process has open: a BBS leaves the door what it means to.
  if (S.InheritAs >= 3) {
    if (S.InheritAs > 3) close_range(3, static_cast<unsigned>(S.InheritAs) - 1, 0);
    close_range(static_cast<unsigned>(S.InheritAs) + 1, ~0U, 0);
  } else {
    close_range(3, ~0U, 0);
  }
  for (const std::string& E : S.Env) putenv(const_cast<char*>(E.c_str()));
  std::vector<char*> Argv;
  for (const std::string& A : S.Argv) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  execv(Argv[0], Argv.data());
  _exit(127);
}

// The exit code, or 128 + the signal that ended it; -1 while it still runs after
// TimeoutMs (it is left running).
inline int ExitWithin(pid_t Pid, int TimeoutMs) {
  const int64_t End = SteadyMs() + TimeoutMs;
  for (;;) {
    int Status = 0;
    if (waitpid(Pid, &Status, WNOHANG) == Pid) return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    if (SteadyMs() >= End) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// As ExitWithin, but a door still running then is killed (and -1 returned).
inline int WaitForExit(pid_t Pid, int TimeoutMs) {
  const int Code = ExitWithin(Pid, TimeoutMs);
  if (Code != -1) return Code;
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  return -1;
}

// A BBS's hang-up: SIGHUP, SIGTERM a second later, SIGKILL five seconds after that;
// the door's exit code (128 + 9 when it took the SIGKILL).
inline int HangUpLikeABbs(pid_t Pid) {
  kill(Pid, SIGHUP);
  if (const int Code = ExitWithin(Pid, 1000); Code != -1) return Code;
  kill(Pid, SIGTERM);
  if (const int Code = ExitWithin(Pid, 5000); Code != -1) return Code;
  kill(Pid, SIGKILL);
  return ExitWithin(Pid, 5000);
}

// Whether the process holds back or handles SIGHUP (it no longer dies of one by default).
inline bool TakesHangUps(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with("SigBlk:") || Line.starts_with("SigCgt:"))
      if ((std::stoull(Line.substr(7), nullptr, 16) & (1u << (SIGHUP - 1))) != 0) return true;
  return false;
}

// A pseudo-terminal pair whose far end (Master) the caller uses.
struct PtyPair {
  int Master = -1;
  int Slave = -1;
  PtyPair() {
    winsize Size{};
    Size.ws_row = 25;
    Size.ws_col = 80;
    openpty(&Master, &Slave, nullptr, nullptr, &Size);
    fcntl(Master, F_SETFD, FD_CLOEXEC);
  }
  ~PtyPair() {
    if (Slave >= 0) close(Slave);
  }
  // The parent's copy of the door's end, closed once the door has it.
  void CloseSlave() {
    if (Slave >= 0) close(Slave);
    Slave = -1;
  }
};

#include "platform/linux/VisitLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/linux/lines/Lines.h"

namespace {
enum class LogKind { None, File, Syslog };

struct {
  LogKind Kind = LogKind::None;
  std::string Name;
  int Fd = -1;
} Log = {};

// Standard error is the caller's line: the door's messages go to the log instead.
bool StandardErrorIsLine = false;

// Standard error waits for the sysop's terminal to be given back, like every report.
void ReportFailure(const char* What) {
  DeferStandardError("cannot " + std::string(What) + " the visit log " + Log.Name + ": " + std::strerror(errno));
}

std::string LocalTime() {
  const std::time_t Now = std::time(nullptr);
  std::tm Parts{};
  localtime_r(&Now, &Parts);
  char Buffer[64];
  std::strftime(Buffer, sizeof Buffer, "%Y-%m-%dT%H:%M:%S%z", &Parts);
  return Buffer;
}
// One write per line, so visits of several nodes appending at once never interleave.
bool AppendLine(const std::string& Line, ssize_t& Written) {
  const std::string Text = LocalTime() + " " + Line + "\n";
  do Written = write(Log.Fd, Text.data(), Text.size());
  while (Written < 0 && errno == EINTR);
  return Written == static_cast<ssize_t>(Text.size());
}

void WriteLine(const std::string& Line) {
  ssize_t Written;
  if (AppendLine(Line, Written)) return;
  struct stat St{};
  const bool Pipe = fstat(Log.Fd, &St) == 0 && S_ISFIFO(St.st_mode);
  if (Pipe && (Written >= 0 || errno == EAGAIN)) {
    DeferStandardError("cannot write the visit log " + Log.Name + ": its reader is not reading; the visit's line is given up");
  } else {
    if (Written >= 0) errno = ENOSPC;  // a short write: the disk is full
    ReportFailure("write");
  }
}

// Whether A and B are one open line (st_dev and st_ino of both). The null device is one
// file for every descriptor that leads nowhere, and no caller's line.
bool SameLine(int A, int B) {
  struct stat Sa{};
  struct stat Sb{};
  if (fstat(A, &Sa) != 0 || fstat(B, &Sb) != 0) return false;
  if (Sa.st_dev != Sb.st_dev || Sa.st_ino != Sb.st_ino) return false;
  return !S_ISCHR(Sa.st_mode) || isatty(A) != 0;
}
}  // namespace

void VisitLogOpen() {
  const char* Value = std::getenv("QUORVANE_LOG");
  if (Value == nullptr || *Value == 0) return;
  Log.Name = Value;
  if (Log.Name == "syslog") {
    Log.Kind = LogKind::Syslog;
    openlog("quorvane", LOG_PID, LOG_USER);
    return;
  }
  // Non-blocking for the open and the write, so that a FIFO without a reader, or whose
  // reader has stopped reading, never holds the door (nor its end after SIGTERM).
  Log.Fd = open(Value, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (Log.Fd < 0) {
    ReportFailure("open");
    return;
  }
  Log.Kind = LogKind::File;
}

void StandardErrorAwayFrom(int LineFd) {
  if (StandardErrorIsLine || !SameLine(STDERR_FILENO, LineFd)) return;
  StandardErrorIsLine = true;
  if (LineFd == STDERR_FILENO) return;  // the line itself
  const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (Null < 0) return;
  dup2(Null, STDERR_FILENO);
  close(Null);
}

void ReportToSysop(const std::string& Text) {
  if (!StandardErrorIsLine) {
    std::fprintf(stderr, "quorvane: %s\n", Text.c_str());
    return;
  }
  // A log file that takes no more has the message in the system log.
  ssize_t Written;
  if (Log.Kind == LogKind::File && AppendLine("quorvane: " + Text, Written)) return;
  if (Log.Kind != LogKind::Syslog) openlog("quorvane", LOG_PID, LOG_USER);
  syslog(LOG_NOTICE, "%s", Text.c_str());
  if (Log.Kind != LogKind::Syslog) closelog();
}

void VisitLogNote(const std::string& Line) {
  VisitLogOpen();
  if (Log.Kind == LogKind::Syslog) {
    syslog(LOG_INFO, "%s", Line.c_str());
    closelog();
  } else if (Log.Kind == LogKind::File) {
    WriteLine(Line);
    close(Log.Fd);
    Log.Fd = -1;
  }
  Log.Kind = LogKind::None;
}

void VisitLogWrite() {
  if (Log.Kind == LogKind::None) return;
  ProgramEnd End = LastProgramEnd();
  // A line that could not be used ends the visit as a lost carrier; the log says why.
  if (End.Reason == EndReason::CarrierLost && End.Detail.empty()) End.Detail = CallerLineFailure(Visit.Port);
  const std::string Line = VisitLogLine(Visit, End, CallerLineName(Visit.Port));
  if (Log.Kind == LogKind::Syslog) {
    syslog(LOG_INFO, "%s", Line.c_str());
    closelog();
  } else {
    WriteLine(Line);
    close(Log.Fd);
    Log.Fd = -1;
  }
  Log.Kind = LogKind::None;
}

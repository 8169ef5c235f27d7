/*
 * Keeps the state of one program run in a single record and turns the end of the program into an
 * exception. Halt records the first end, runs the exit handler and throws; RunProgram catches that
 * and returns its code. A termination request only sets an atomic flag, which the check registered
 * with the service layer later turns into a Halt.
 */
#include "platform/dos/Process.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/pc/Service.h"
#include "platform/text/Number.h"

std::atomic<bool> CtrlBreakFlag{false};

namespace {
struct {
  std::vector<std::string> Params;
  std::string DoorFolder;
  std::string DropFile;
  std::vector<std::string> Deferred;
  bool Ending = false;
  ProgramEnd End = {0};
} Proc = {};

std::atomic<bool> TerminateFlag{false};

// A termination request ends the program at the next service pass of any entry point.
void HaltIfTerminateRequested() {
  if (TerminateFlag.load()) Halt(0, EndReason::Terminated);
}
const struct CheckRegistration {
  CheckRegistration() { SetServiceCheck(HaltIfTerminateRequested); }
} RegisterCheck;

// The loop also runs a handler that another handler installs while it runs.
void RunExitHandler() {
  // The registration is cleared before the call, so a handler runs at most once even
  // when it ends the program itself.
  while (ExitProc != nullptr) {
    ExitHandler Handler = ExitProc;
    ExitProc = nullptr;
    Handler();
  }
}
}  // namespace

ExitHandler ExitProc = nullptr;

void SetCommandLine(const std::vector<std::string>& Params) { Proc.Params = Params; }

int ParamCount() { return static_cast<int>(Proc.Params.size()); }

// The cast through uint16_t keeps the bit pattern, so a parameter of 40000 comes back as -25536.
int16_t CommandLineIrq() { return static_cast<int16_t>(static_cast<uint16_t>(TextToNumber(ParamStr(2)) & 0xFFFF)); }

std::string ParamStr(int Index) {
  if (Index < 1 || Index > ParamCount()) return {};
  return Proc.Params[static_cast<std::size_t>(Index - 1)];
}

void SetDoorFolder(const std::string& Path) { Proc.DoorFolder = Path; }

const std::string& DoorFolder() { return Proc.DoorFolder; }

void SetDropFileOption(const std::string& Path) { Proc.DropFile = Path; }

const std::string& DropFileOption() { return Proc.DropFile; }

std::string GetEnvironment(const std::string& Name) {
  const char* Value = std::getenv(Name.c_str());
  // An empty COMSPEC counts as unset here; any other variable that is set but empty stays empty.
  if ((Value == nullptr || *Value == 0) && Name == "COMSPEC") Value = std::getenv("SHELL");
  return Value != nullptr ? std::string(Value) : std::string();
}

const char* EndReasonText(EndReason Reason) {
  switch (Reason) {
    case EndReason::Quit: return "quit";
    case EndReason::TurnedAway: return "turned away";
    case EndReason::CarrierLost: return "carrier lost";
    case EndReason::Inactivity: return "inactivity";
    case EndReason::TimeUsedUp: return "time used up";
    case EndReason::SysopQuit: return "sysop's F9";
    case EndReason::Terminated: return "signal SIGTERM";
    case EndReason::StartupError: return "start-up error";
    case EndReason::FatalIoError: return "fatal I/O error";
    case EndReason::Break: return "Ctrl-Break";
  }
  return "ended";
}

bool RecordProgramEnd(const ProgramEnd& End) {
  // Ending is set before the handler runs, so a Halt inside the handler changes nothing recorded
  // but still throws. After Halt(0) whose handler calls Halt(3), RunProgram returns 3 while
  // LastProgramEnd still holds 0.
  if (Proc.Ending) return false;
  Proc.Ending = true;
  Proc.End = End;
  RunExitHandler();
  return true;
}

void Halt(int Code, EndReason Reason, std::string Detail) {
  ProgramEnd End{Code, Reason, std::move(Detail)};
  RecordProgramEnd(End);
  throw End;
}

const ProgramEnd& LastProgramEnd() { return Proc.End; }

void ProcessReset() {
  // Deferred lines not yet flushed are dropped here too.
  Proc = {};
  ExitProc = nullptr;
  CtrlBreakFlag = false;
  TerminateFlag = false;
}

void RequestBreak() { CtrlBreakFlag = true; }
void RequestTerminate() { TerminateFlag = true; }
bool TerminateRequested() { return TerminateFlag.load(); }

void DeferStandardError(const std::string& Line) { Proc.Deferred.push_back(Line); }

void FlushDeferredStandardError() {
  std::vector<std::string> Lines;
  // Emptying the shared list first means a line deferred during the loop waits for the next flush
  // and cannot disturb the iteration.
  Lines.swap(Proc.Deferred);
  for (const std::string& Line : Lines) ReportToSysop(Line);
}

// Only ProgramEnd is caught; other exceptions pass on to the caller.
int RunProgram(void (*Main)()) {
  try {
    Main();
    Halt(0, EndReason::Quit);  // a main routine that returns ends the program like Halt(0)
  } catch (const ProgramEnd& End) {
    return End.Code;
  }
}

/*
 * Ends the program by throwing ProgramEnd, which RunProgram catches and turns into the exit code.
 * Halt and FatalIoError share Proc.Ending, so the exit handlers start only at the first end.
 * Deferred lines stay in Proc until FlushDeferredStandardError is called, which RunProgram leaves
 * to others.
 */
#include "platform/Process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/Console.h"

namespace {
struct {
  std::vector<std::string> Params;
  std::vector<std::string> Deferred;
  bool Ending = false;
} Proc = {};

std::atomic<bool> BreakFlag{false};
std::atomic<bool> TerminateFlag{false};

void RunExitHandler() {
  // The registration is cleared before the call, so a handler runs at most once even
  // when it ends the program itself.
  while (ExitProc != nullptr) {
    // A handler may register another in ExitProc, and the loop then runs that one next.
    ExitHandler Handler = ExitProc;
    ExitProc = nullptr;
    Handler();
  }
}
}  // namespace

ExitHandler ExitProc = nullptr;

void SetCommandLine(const std::vector<std::string>& Params) { Proc.Params = Params; }

int ParamCount() { return static_cast<int>(Proc.Params.size()); }

std::string ParamStr(int Index) {
  if (Index < 1 || Index > ParamCount()) return {};
  return Proc.Params[static_cast<std::size_t>(Index - 1)];
}

std::string GetEnvironment(const std::string& Name) {
  const char* Value = std::getenv(Name.c_str());
  if ((Value == nullptr || *Value == 0) && Name == "COMSPEC") Value = std::getenv("SHELL");
  return Value != nullptr ? std::string(Value) : std::string();
}

void Halt(int Code) {
  if (!Proc.Ending) {
    // Set before the handler runs: if Halt(3) runs a handler that calls Halt(5), the inner call
    // skips this block and 5 becomes the exit code.
    Proc.Ending = true;
    RunExitHandler();
  }
  throw ProgramEnd{Code};
}

void FatalIoError(int Code) {
  if (!Proc.Ending) {
    Proc.Ending = true;
    RunExitHandler();
    const std::string Report = "Fatal I/O error " + std::to_string(Code) + ".";
    ConsoleWrite(Report + "\r\n");
    DeferStandardError(Report);
  }
  throw ProgramEnd{Code};
}

void RequestBreak() { BreakFlag = true; }
// The exchange reads and clears in one step, so a request is reported once; the terminate flag
// stays set.
bool BreakRequested() { return BreakFlag.exchange(false); }
void RequestTerminate() { TerminateFlag = true; }
bool TerminateRequested() { return TerminateFlag.load(); }

void DeferStandardError(const std::string& Line) { Proc.Deferred.push_back(Line); }

void FlushDeferredStandardError() {
  for (const std::string& Line : Proc.Deferred) std::fprintf(stderr, "quorvane: %s\n", Line.c_str());
  Proc.Deferred.clear();
}

int RunProgram(void (*Main)()) {
  try {
    Main();
    Halt(0);  // a main routine that returns ends the program like Halt(0)
  } catch (const ProgramEnd& End) {
    return End.Code;
  }
}

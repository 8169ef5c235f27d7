// SPDX-License-Identifier: MIT
// The DOS process as the door sees it: command line, environment, current
// directory, the exit handler and ending the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Why the program ended, as the visit log names it. A new way for the door to end
// gets a value here and its text in EndReasonText.
enum class EndReason {
  Quit,          // the caller quit through the menu
  TurnedAway,    // below the wall's minimum security level
  CarrierLost,
  Inactivity,
  TimeUsedUp,
  SysopQuit,     // the sysop's F9
  Terminated,    // SIGTERM
  StartupError,  // Detail: the message
  FatalIoError,  // Detail: the error's number
  Break,         // Ctrl-Break at the local keyboard
};
const char* EndReasonText(EndReason Reason);

// Ending the program unwinds to the entry point as this exception, after the exit
// handler has run; the entry point returns Code as the process exit code.
struct ProgramEnd {
  int Code;
  EndReason Reason = EndReason::Quit;
  std::string Detail;
};

void SetCommandLine(const std::vector<std::string>& Params);  // parameters 1..n
int ParamCount();
std::string ParamStr(int Index);  // 1-based; empty when absent
// The door's own folder as a launcher names it beside the parameters (empty: none);
// start-up makes it the current directory once it has read the files the command line
// and the door configuration name.
void SetDoorFolder(const std::string& Path);
const std::string& DoorFolder();
// The drop file, or the directory holding it, as a launcher names it in place of a door
// configuration file (empty: none).
void SetDropFileOption(const std::string& Path);
const std::string& DropFileOption();
// The IRQ the command line names for the serial port, as the door reads it and the
// board is wired to it: the second parameter as a number, cut to 16 bits; 0 when there
// is none. Whether it is a usable IRQ the caller decides.
int16_t CommandLineIrq();

// Environment lookup. "COMSPEC", rarely set on Linux, falls back to SHELL.
std::string GetEnvironment(const std::string& Name);

std::string GetCurrentDir();
// DOS error code, 0 on success.
int SetCurrentDir(const std::string& Path);

// The exit handler: ending the program calls it with the registration cleared first,
// so it runs exactly once on every end.
using ExitHandler = void (*)();
extern ExitHandler ExitProc;

// Ends the program with Code through the exit handler. Every end names its reason
// here, the one place that records it; Detail adds what the reason alone does not say.
[[noreturn]] void Halt(int Code, EndReason Reason, std::string Detail = {});
// The first end the program reaches is recorded and runs the exit handler: true then,
// false for every later end. Halt and FatalIoError (Console.h) start with it.
bool RecordProgramEnd(const ProgramEnd& End);

// Set by Ctrl-Break (SIGINT); the console acts on it at its next key or output
// operation, where it is looked at inline (twice a key) and exchanged only when set.
extern std::atomic<bool> CtrlBreakFlag;
void RequestBreak();
inline bool BreakRequested() { return CtrlBreakFlag.load(std::memory_order_relaxed) && CtrlBreakFlag.exchange(false); }
// Set by SIGTERM; the next service point ends the program with code 0.
void RequestTerminate();
bool TerminateRequested();

// A message of the door's own for the sysop, written at once: on standard error, the
// BBS's log, as "quorvane: " and the line; never on the caller's line (see
// StandardErrorAwayFrom).
void ReportToSysop(const std::string& Line);
// A line for ReportToSysop, written when the program has ended and the sysop's
// terminal is given back (so it reaches the BBS's log without tearing the screen).
void DeferStandardError(const std::string& Line);
void FlushDeferredStandardError();

// The process as it was before the program ran: no parameters, no end reached, no
// handler, no request pending (for running the program again in one process).
void ProcessReset();

// Runs Main as the program: returns the exit code of whatever end it reaches.
int RunProgram(void (*Main)());
// The first end the program reached (the exit handler may end it again).
const ProgramEnd& LastProgramEnd();

// The running program's own file with its full path, as a BBS set-up names it
// ("quorvane" when the system cannot tell).
std::string ProgramPath();

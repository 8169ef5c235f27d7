// The DOS process as the door sees it: command line, environment, current
// directory, the exit handler and ending the program.
#pragma once

#include <string>
#include <vector>

// Ending the program unwinds to the entry point as this exception, after the exit
// handler has run; the entry point returns Code as the process exit code.
struct ProgramEnd {
  int Code;
};

void SetCommandLine(const std::vector<std::string>& Params);  // parameters 1..n
int ParamCount();
std::string ParamStr(int Index);  // 1-based; empty when absent

// Environment lookup. "COMSPEC", rarely set on Linux, falls back to SHELL.
std::string GetEnvironment(const std::string& Name);

std::string GetCurrentDir();
// DOS error code, 0 on success.
int SetCurrentDir(const std::string& Path);

// The exit handler: ending the program calls it with the registration cleared first,
// so it runs exactly once on every end.
using ExitHandler = void (*)();
extern ExitHandler ExitProc;

// Ends the program with Code through the exit handler.
[[noreturn]] void Halt(int Code);

// Ends the program on a failed file operation: the exit handler runs, then a one-line
// report naming Code is written on the local console; Code becomes the exit code.
[[noreturn]] void FatalIoError(int Code);

// Set by Ctrl-Break (SIGINT); the console acts on it at its next key or output
// operation.
void RequestBreak();
bool BreakRequested();
// Set by SIGTERM; the next service point ends the program with code 0.
void RequestTerminate();
bool TerminateRequested();

// A line for standard error, written when the program has ended and the sysop's
// terminal is given back (so it reaches the BBS's log without tearing the screen).
void DeferStandardError(const std::string& Line);
void FlushDeferredStandardError();

// Runs Main as the program: returns the exit code of whatever end it reaches.
int RunProgram(void (*Main)());

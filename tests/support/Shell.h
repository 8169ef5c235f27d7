// SPDX-License-Identifier: MIT
// Running a command line as a sysop types it: sh, its standard output, its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs Command with sh; its standard output, and its exit status in Status (-1 when it
// did not exit).
inline std::string Shell(const std::string& Command, int& Status) {
  std::string Out;
  std::FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    Status = -1;
    return Out;
  }
  char Buffer[4096];
  for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, N);
  const int Raw = pclose(Pipe);
  Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Out;
}

// Text as one word for sh (no single quotes in it).
inline std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

// SPDX-License-Identifier: MIT
#include <filesystem>
#include <system_error>

#include "platform/dos/Process.h"

std::string ProgramPath() {
  std::error_code Error;
  // With /proc unmounted this sets Error instead of throwing, and the bare program name is
  // returned.
  const std::filesystem::path Path = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Error ? std::string("quorvane") : Path.string();
}

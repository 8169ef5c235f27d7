/*
 * Gives a fuzz process one temporary working directory, where inputs are written under relative
 * names. The stored path doubles as the sign that the directory exists, so EnterScratch must run
 * before WriteScratch, or files land in whatever directory was current.
 */
#include "Scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/dos/Process.h"

namespace {
std::string ScratchPath;

void RemoveScratch() {
  std::error_code Ignored;
  std::filesystem::remove_all(ScratchPath, Ignored);
}
}  // namespace

void EnterScratch() {
  if (!ScratchPath.empty()) return;
  std::string Pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/quorvane-fuzz-XXXXXX" : "/tmp/quorvane-fuzz-XXXXXX";
  if (mkdtemp(Pattern.data()) == nullptr) std::abort();
  ScratchPath = Pattern;
  std::filesystem::current_path(ScratchPath);
  std::atexit(RemoveScratch);
}

void WriteScratch(const std::string& Name, std::string_view Bytes) {
  const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) std::abort();
  std::size_t Done = 0;
  // A write may take only part: if 4 of 10 bytes go out, the next pass sends 6 from offset 4.
  while (Done < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N <= 0) std::abort();
    Done += static_cast<std::size_t>(N);
  }
  close(Fd);
}

void DiscardDeferredLines() {
  std::fflush(stderr);
  const int Saved = dup(STDERR_FILENO);
  const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(Null, STDERR_FILENO);
  FlushDeferredStandardError();
  // Must come before descriptor 2 is restored, or lines still buffered would reach the real
  // standard error.
  std::fflush(stderr);
  dup2(Saved, STDERR_FILENO);
  close(Null);
  close(Saved);
}

void Require(bool Condition, const char* What) {
  if (Condition) return;
  std::fprintf(stderr, "fuzz: broken: %s\n", What);
  std::abort();
}

// SPDX-License-Identifier: MIT
// A temporary directory that a test works in; removed with everything in it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    char Pattern[] = "/tmp/quorvane-test-XXXXXX";
    Path = mkdtemp(Pattern);
    Previous = std::filesystem::current_path();
  }
  ~TempDir() {
    std::error_code Ignored;
    std::filesystem::current_path(Previous, Ignored);
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, Ignored);
    std::filesystem::remove_all(Path, Ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Makes the directory the current one, as the door finds it when the BBS starts it.
  void Enter() const { std::filesystem::current_path(Path); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
  void Write(const std::string& Name, const std::string& Bytes) const {
    std::ofstream(*this / Name, std::ios::binary) << Bytes;
  }
  std::string Read(const std::string& Name) const {
    std::ifstream In(*this / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(*this / Name); }
  // Sets the modification time of Name (not of a link's target) to Seconds ago.
  void Age(const std::string& Name, int Seconds) const {
    const timespec Times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - Seconds, 0}};
    utimensat(AT_FDCWD, (*this / Name).c_str(), Times, AT_SYMLINK_NOFOLLOW);
  }

  std::string Path;

 private:
  std::filesystem::path Previous;
};

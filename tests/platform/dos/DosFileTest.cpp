#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

#include "platform/dos/DosFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {
void MakeReadOnly(const std::string& Path) { chmod(Path.c_str(), 0444); }

std::string ReadAll(const std::string& Name) {
  int H = -1;
  if (DosOpen(Name, DosAccess::Read, H) != 0) return "<unopenable>";
  std::string Text(4096, '\0');
  std::size_t Got = 0;
  DosRead(H, Text.data(), Text.size(), Got);
  DosClose(H);
  Text.resize(Got);
  return Text;
}
}  // namespace

TEST(DosFile, NamesMatchWithoutRegardToCase) {
  TempDir Dir;
  fs::create_directories(Dir / "Node1/Sub");
  Dir.Write("Node1/Sub/DOOR.SYS", "upper");
  Dir.Write("Node1/Sub/door.sys", "lower");
  Dir.Write("Node1/Sub/Users", "mixed");
  Dir.Write("Node1/Sub/same.txt", "lower");
  Dir.Write("Node1/Sub/SAME.TXT", "upper");
  // A stale lower-case drop file beside the fresh one the BBS has just written.
  Dir.Age("Node1/Sub/door.sys", 3600);
  Dir.Age("Node1/Sub/DOOR.SYS", 5);
  Dir.Age("Node1/Sub/same.txt", 5);
  Dir.Age("Node1/Sub/SAME.TXT", 5);

  struct Case {
    std::string Name;
    std::string Expected;
  };
  const Case Cases[] = {
      {Dir / "node1/SUB/users", "mixed"},
      {Dir.Path + "\\NODE1\\sub\\USERS", "mixed"},
      {Dir.Path + "/nOdE1\\\\Sub//uSeRs", "mixed"},
      // Entries that differ only in case: the newest, whatever case the name is given
      // in; of the same age, the first in byte order.
      {Dir / "Node1/Sub/door.sys", "upper"},
      {Dir / "Node1/Sub/DOOR.SYS", "upper"},
      {Dir / "Node1/Sub/Door.Sys", "upper"},
      {Dir / "Node1/Sub/same.txt", "upper"},
      {Dir / "Node1/Sub/Same.Txt", "upper"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ReadAll(C.Name), C.Expected);
  }

  // A directory given with a backslash appended, as start-up forms the drop-file path.
  std::string Path;
  ASSERT_EQ(DosResolveName(Dir.Path + "/node1\\", Path), 0);
  EXPECT_EQ(Path, Dir.Path + "/Node1/");
  // A missing last part keeps the case given; a missing directory is path not found.
  ASSERT_EQ(DosResolveName(Dir.Path + "\\NODE1\\New.Txt", Path), 0);
  EXPECT_EQ(Path, Dir.Path + "/Node1/New.Txt");
  EXPECT_EQ(DosResolveName(Dir.Path + "\\nothere\\x", Path), DosPathNotFound);
  // Relative names are taken from the current directory.
  Dir.Enter();
  EXPECT_EQ(ReadAll("NODE1\\SUB\\USERS"), "mixed");
}

TEST(DosFile, ErrorNumbers) {
  TempDir Dir;
  Dir.Write("FILE.TXT", "x");
  Dir.Write("RO.TXT", "x");
  MakeReadOnly(Dir / "RO.TXT");
  fs::create_directory(Dir / "Dir");
  mkfifo((Dir / "FIFO").c_str(), 0666);

  struct Case {
    const char* What;
    std::string Name;
    DosAccess Access;
    int Code;
  };
  const Case Cases[] = {
      {"missing file", Dir / "none.txt", DosAccess::Read, DosFileNotFound},
      {"missing directory", Dir / "none/file.txt", DosAccess::Read, DosPathNotFound},
      {"a file used as a directory", Dir / "file.txt/x", DosAccess::Read, DosPathNotFound},
      {"empty name", "", DosAccess::Read, DosFileNotFound},
      {"directory opened as a file", Dir / "dir", DosAccess::Read, DosAccessDenied},
      {"a pipe, which would block", Dir / "fifo", DosAccess::Read, DosAccessDenied},
      // The tests run as root, who could write the file: the attribute still refuses.
      {"read-only for writing", Dir / "ro.txt", DosAccess::Write, DosAccessDenied},
      {"read-only for reading and writing", Dir / "ro.txt", DosAccess::ReadWrite, DosAccessDenied},
      {"read-only for reading", Dir / "ro.txt", DosAccess::Read, DosOk},
      {"writable", Dir / "file.txt", DosAccess::ReadWrite, DosOk},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    int H = -1;
    EXPECT_EQ(DosOpen(C.Name, C.Access, H), C.Code);
    if (C.Code == DosOk) {
      EXPECT_GE(H, 0);
      EXPECT_EQ(DosClose(H), 0);
    } else {
      EXPECT_EQ(H, -1);
    }
  }

  int H = -1;
  EXPECT_EQ(DosCreate(Dir / "ro.txt", H), DosAccessDenied);
  EXPECT_EQ(DosCreate(Dir / "dir", H), DosAccessDenied);
  EXPECT_EQ(DosCreate(Dir / "none/new.txt", H), DosPathNotFound);
  EXPECT_EQ(DosDelete(Dir / "ro.txt"), DosAccessDenied);
  EXPECT_EQ(DosDelete(Dir / "none.txt"), DosFileNotFound);
  EXPECT_EQ(DosRename(Dir / "none.txt", Dir / "other.txt"), DosFileNotFound);
  EXPECT_EQ(DosRename(Dir / "file.txt", Dir / "ro.txt"), DosAccessDenied);
  EXPECT_TRUE(Dir.Exists("FILE.TXT"));

  // Reading a handle opened for writing only, and writing one opened for reading.
  ASSERT_EQ(DosOpen(Dir / "file.txt", DosAccess::Write, H), 0);
  char Byte;
  std::size_t Got = 0;
  EXPECT_EQ(DosRead(H, &Byte, 1, Got), DosAccessDenied);
  DosClose(H);
  ASSERT_EQ(DosOpen(Dir / "file.txt", DosAccess::Read, H), 0);
  EXPECT_EQ(DosWrite(H, "y", 1), DosAccessDenied);
  DosClose(H);
  EXPECT_EQ(DosClose(H), DosInvalidHandle);
  EXPECT_EQ(DosRead(H, &Byte, 1, Got), DosInvalidHandle);
}

TEST(DosFile, RecordsRoundTrip) {
  TempDir Dir;
  int H = -1;
  ASSERT_EQ(DosCreate(Dir / "Wall.dat", H), 0);
  const std::string Record(400, 'r');
  ASSERT_EQ(DosWrite(H, Record.data(), Record.size()), 0);
  ASSERT_EQ(DosWrite(H, "tail", 4), 0);
  EXPECT_EQ(DosCommit(H), 0);
  uint32_t Size = 0;
  EXPECT_EQ(DosFileSize(H, Size), 0);
  EXPECT_EQ(Size, 404u);
  ASSERT_EQ(DosSeek(H, 398), 0);
  char Buffer[10] = {};
  std::size_t Got = 0;
  EXPECT_EQ(DosRead(H, Buffer, sizeof Buffer, Got), 0);
  EXPECT_EQ(std::string(Buffer, Got), "rrtail");  // short at the end, no error
  ASSERT_EQ(DosSeek(H, 5000), 0);
  EXPECT_EQ(DosRead(H, Buffer, sizeof Buffer, Got), 0);
  EXPECT_EQ(Got, 0u);
  EXPECT_EQ(DosClose(H), 0);

  // Creating again truncates; the name is found in any case.
  ASSERT_EQ(DosCreate(Dir / "WALL.DAT", H), 0);
  DosClose(H);
  EXPECT_EQ(Dir.Read("Wall.dat"), "");
  EXPECT_FALSE(Dir.Exists("WALL.DAT"));
}

TEST(DosFile, RenameReplacesAndDeleteRemoves) {
  TempDir Dir;
  Dir.Write("Wall.dat", "old");
  Dir.Write("Wall.tmp", "new");
  // A save through a temporary file replaces the old file at once, whatever its case.
  EXPECT_EQ(DosRename(Dir / "WALL.TMP", Dir / "WALL.DAT"), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "new");
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
  EXPECT_EQ(DosDelete(Dir / "wall.DAT"), 0);
  EXPECT_FALSE(Dir.Exists("Wall.dat"));
}

TEST(DosFile, WriteBeyondTheFileSizeLimitIsDiskFull) {
  TempDir Dir;
  // Given back however the test ends: the tests after it in the same process, and what
  // they start, write freely.
  struct SizeLimit {
    rlimit Before{};
    SizeLimit() {
      signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &Before);
    }
    ~SizeLimit() {
      setrlimit(RLIMIT_FSIZE, &Before);
      signal(SIGXFSZ, SIG_DFL);
    }
  } Kept;
  const rlimit Limit{1000, Kept.Before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
  int H = -1;
  ASSERT_EQ(DosCreate(Dir / "big.dat", H), 0);
  const std::string Block(600, 'b');
  EXPECT_EQ(DosWrite(H, Block.data(), Block.size()), 0);
  // The kernel takes 400 of the next 600 bytes, then refuses: a short write.
  EXPECT_EQ(DosWrite(H, Block.data(), Block.size()), DosWriteFault);
  EXPECT_EQ(DosWrite(H, "x", 1), DosWriteFault);
  DosClose(H);
}

namespace {
// The lines of /proc/locks about the file at Path: "OFDLCK ADVISORY WRITE" and the like,
// without the holder and the range.
std::vector<std::string> LocksOn(const std::string& Path) {
  struct stat St{};
  if (stat(Path.c_str(), &St) != 0) return {};
  char Id[64];
  std::snprintf(Id, sizeof Id, ":%lu ", static_cast<unsigned long>(St.st_ino));
  std::vector<std::string> Found;
  std::ifstream In("/proc/locks");
  for (std::string Line; std::getline(In, Line);) {
    if (Line.find(Id) == std::string::npos) continue;
    std::istringstream Words(Line);
    std::string Number, Class, Kind, Type;
    Words >> Number >> Class >> Kind >> Type;
    if (Class == "->") continue;  // a waiter
    Found.push_back(Class + " " + Kind + " " + Type);
  }
  return Found;
}

// What another process gets when it tries the lock of Name without waiting.
int TryInOtherProcess(const std::string& Name, bool Exclusive) {
  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    int H = -1;
    std::string Path;
    _exit(DosTryLockBeside(Name, "Wall.lck", Exclusive, H, Path));
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}
}  // namespace

TEST(DosFile, LockBesideTheRealFileIsAByteRangeLockSharedThroughLinks) {
  TempDir Dir;
  fs::create_directory(Dir / "shared");
  Dir.Write("shared/Wall.dat", "wall");
  fs::create_directory(Dir / "node2");
  fs::create_symlink(Dir / "shared/Wall.dat", Dir / "node2/Wall.dat");
  const std::string LockFile = Dir / "shared/Wall.lck";
  int H = -1;
  std::string Path;
  ASSERT_EQ(DosTryLockBeside(Dir / "shared/WALL.DAT", "Wall.lck", true, H, Path), 0);
  EXPECT_EQ(Path, LockFile);
  // A lock of the open file description, which NFS and SMB carry to other hosts.
  EXPECT_EQ(LocksOn(LockFile), std::vector<std::string>{"OFDLCK ADVISORY WRITE"});
  EXPECT_EQ(TryInOtherProcess(Dir / "shared/Wall.dat", true), DosLockViolation);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared/Wall.dat", false), DosLockViolation);
  // A node reaching the wall through a link of its own meets the same lock.
  EXPECT_EQ(TryInOtherProcess(Dir / "node2/Wall.dat", true), DosLockViolation);
  // Another description in this very process is excluded too: the lock is not the
  // process's, so no other descriptor of the file closing can drop it.
  int Second = -1;
  EXPECT_EQ(DosTryLockBeside(Dir / "node2/Wall.dat", "Wall.lck", true, Second, Path), DosLockViolation);
  EXPECT_EQ(DosUnlock(H), 0);
  EXPECT_TRUE(LocksOn(LockFile).empty());
  EXPECT_EQ(TryInOtherProcess(Dir / "node2/Wall.dat", true), DosOk);

  // Readers share it; a replacement waits for them.
  ASSERT_EQ(DosTryLockBeside(Dir / "shared/Wall.dat", "Wall.lck", false, H, Path), 0);
  EXPECT_EQ(LocksOn(LockFile), std::vector<std::string>{"OFDLCK ADVISORY READ"});
  EXPECT_EQ(TryInOtherProcess(Dir / "shared/Wall.dat", false), DosOk);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared/Wall.dat", true), DosLockViolation);
  EXPECT_EQ(DosUnlock(H), 0);

  // A wall not made yet is locked beside the place it will have; the lock file is a
  // plain file and nothing else is left.
  ASSERT_EQ(DosTryLockBeside(Dir / "Wall.dat", "Wall.lck", true, H, Path), 0);
  EXPECT_EQ(Path, Dir / "Wall.lck");
  EXPECT_EQ(TryInOtherProcess(Dir / "Wall.dat", true), DosLockViolation);
  EXPECT_EQ(DosUnlock(H), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir / "Wall.lck")));
  std::vector<std::string> Names;
  for (const auto& E : fs::recursive_directory_iterator(Dir.Path))
    Names.push_back(E.path().lexically_relative(Dir.Path).string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"Wall.lck", "node2", "node2/Wall.dat", "shared", "shared/Wall.dat",
                                             "shared/Wall.lck"}));
}

TEST(DosFile, LockFileIsNeverTakenThroughALinkAndKeepsTheWallsModeAndGroup) {
  TempDir Dir;
  Dir.Write("Wall.dat", "wall");
  chmod((Dir / "Wall.dat").c_str(), 0660);
  Dir.Write("victim", "precious");
  fs::create_symlink(Dir / "victim", Dir / "Wall.lck");
  int H = -1;
  std::string Path;
  EXPECT_EQ(DosTryLockBeside(Dir / "Wall.dat", "Wall.lck", true, H, Path), DosAccessDenied);
  EXPECT_EQ(Path, Dir / "Wall.lck");
  EXPECT_TRUE(LocksOn(Dir / "victim").empty());
  fs::remove(Dir / "Wall.lck");
  // Nodes that share the wall by its group share its lock file the same way.
  ASSERT_EQ(DosTryLockBeside(Dir / "Wall.dat", "Wall.lck", true, H, Path), 0);
  struct stat St{};
  ASSERT_EQ(stat((Dir / "Wall.lck").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0660u);
  DosUnlock(H);
}

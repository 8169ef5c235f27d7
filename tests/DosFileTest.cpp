#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
  signal(SIGXFSZ, SIG_IGN);
  rlimit Before{};
  getrlimit(RLIMIT_FSIZE, &Before);
  const rlimit Limit{1000, Before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
  int H = -1;
  ASSERT_EQ(DosCreate(Dir / "big.dat", H), 0);
  const std::string Block(600, 'b');
  EXPECT_EQ(DosWrite(H, Block.data(), Block.size()), 0);
  // The kernel takes 400 of the next 600 bytes, then refuses: a short write.
  EXPECT_EQ(DosWrite(H, Block.data(), Block.size()), DosWriteFault);
  EXPECT_EQ(DosWrite(H, "x", 1), DosWriteFault);
  DosClose(H);
  // The tests after this one in the same process, and what they start, write freely.
  setrlimit(RLIMIT_FSIZE, &Before);
  signal(SIGXFSZ, SIG_DFL);
}

TEST(DosFile, DirectoryLockIsHeldUntilUnlockedAndLeavesNothing) {
  TempDir Dir;
  fs::create_directory(Dir / "shared");
  Dir.Write("shared/Wall.dat", "wall");
  fs::create_directory(Dir / "node2");
  fs::create_symlink(Dir / "shared/Wall.dat", Dir / "node2/Wall.dat");
  // Exit status of a process that tries the lock of Directory without waiting: 1
  // while it is held, 2 while only a shared lock is held and a shared one is asked.
  auto TryInOtherProcess = [&](const std::string& Directory, bool Exclusive) {
    const pid_t Child = fork();
    if (Child == 0) {
      const int Fd = open(Directory.c_str(), O_RDONLY | O_DIRECTORY);
      if (Fd < 0) _exit(3);
      _exit(flock(Fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 ? (Exclusive ? 1 : 2) : 0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    return WEXITSTATUS(Status);
  };
  int H = -1;
  ASSERT_EQ(DosLockDirectoryOf(Dir / "shared/WALL.DAT", true, H), 0);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", true), 1);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", false), 2);
  EXPECT_EQ(DosUnlock(H), 0);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", true), 0);
  // Readers share it; a replacement waits for them.
  ASSERT_EQ(DosLockDirectoryOf(Dir / "shared/Wall.dat", false, H), 0);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", false), 0);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", true), 1);
  EXPECT_EQ(DosUnlock(H), 0);
  // A node that reaches the wall through a link locks the wall's own directory.
  ASSERT_EQ(DosLockDirectoryOf(Dir / "node2/Wall.dat", true, H), 0);
  EXPECT_EQ(TryInOtherProcess(Dir / "shared", true), 1);
  EXPECT_EQ(TryInOtherProcess(Dir / "node2", true), 0);
  EXPECT_EQ(DosUnlock(H), 0);
  // A wall not made yet is locked by its directory too.
  ASSERT_EQ(DosLockDirectoryOf(Dir / "Wall.dat", true, H), 0);
  EXPECT_EQ(TryInOtherProcess(Dir.Path, true), 1);
  EXPECT_EQ(DosUnlock(H), 0);
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Dir.Path)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"node2", "shared"}));
}

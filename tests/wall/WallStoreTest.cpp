// SPDX-License-Identifier: MIT
// The wall store: what "Wall.dat" holds after a visit, and that a save never loses
// the wall, whether it fails half-way or other nodes save at the same time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/DosFile.h"
#include "platform/pc/Keyboard.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/WallStore.h"

namespace {
class WallStore : public ::testing::Test {
 protected:
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};

using Entry = std::array<std::string, 6>;

const Entry Added = {"Fresh paint", "", "", "", "", "Ann Reader"};
const std::string AddSteps =
    "A"
    "Fresh paint\r\r\r\r\r"
    "Y";

std::vector<Entry> Join(std::vector<Entry> A, const std::vector<Entry>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The names in the directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& Path) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Path)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}
}  // namespace

struct VisitCase {
  // Shown as the case name in test output.
  friend void PrintTo(const VisitCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  std::optional<std::string> Before;  // "Wall.dat" at the start; none: no file
  std::string UserName;
  std::vector<std::string> Steps;
  std::optional<std::string> After;  // "Wall.dat" at the end; none: no file
};

class WallVisit : public WallStore, public ::testing::WithParamInterface<VisitCase> {};

const std::string LongLine = std::string(75, 'L') + std::string(25, 'x');
const std::string LongName = std::string(80, 'S') + std::string(20, 'y');
const std::string TwentyEntries = WallBytes(NumberedEntries(1, 20));
// The extended key F9 as the keyboard buffer holds it: 0, then the scan code.
const std::string SysopF9 = std::string(1, '\0') + static_cast<char>(ScanF9);

INSTANTIATE_TEST_SUITE_P(
    Files, WallVisit,
    ::testing::Values(
        VisitCase{"no file and nothing added creates none", std::nullopt, "Ann Reader", {"Q"}, std::nullopt},
        VisitCase{
            "no file and one entry gives six lines", std::nullopt, "Ann Reader", {AddSteps, "Q"}, WallBytes({Added})},
        VisitCase{"an empty file stays empty", "", "Ann Reader", {"Q"}, ""},
        VisitCase{
            "nothing added leaves the file untouched", "one\r\n\x1a junk", "Ann Reader", {"Q"}, "one\r\n\x1a junk"},
        VisitCase{"twenty plus one drops the oldest",
                  TwentyEntries,
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes(Join(NumberedEntries(2, 20), {Added}))},
        VisitCase{"nineteen plus two",
                  WallBytes(NumberedEntries(1, 19)),
                  "Ann Reader",
                  {"A"
                   "First\r\r\r\r\rY",
                   "A"
                   "Second\r\r\r\r\rY",
                   "Q"},
                  WallBytes(Join(NumberedEntries(2, 19),
                                 {{"First", "", "", "", "", "Ann Reader"}, {"Second", "", "", "", "", "Ann Reader"}}))},
        VisitCase{"long lines are cut at 75 and 80",
                  WallBytes({{LongLine, "b", LongLine, "d", "e", LongName}}),
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes({{LongLine.substr(0, 75), "b", LongLine.substr(0, 75), "d", "e", LongName.substr(0, 80)},
                             Added})},
        VisitCase{"an entry cut short by the end of the file",
                  "a\r\nb\r\nc\r\n",
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes({{"a", "b", "c", "", "", ""}, Added})},
        VisitCase{"an extra empty line is one more entry",
                  WallBytes(NumberedEntries(1, 2)) + "\r\n",
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes(Join(NumberedEntries(1, 2), {{"", "", "", "", "", ""}, Added}))},
        VisitCase{"nothing from 0x1A on is kept",
                  WallBytes(NumberedEntries(1, 2)) + "\x1a" + WallBytes({Added}),
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes(Join(NumberedEntries(1, 2), {Added}))},
        VisitCase{"more than twenty in the file keeps the newest",
                  WallBytes(NumberedEntries(1, 25)),
                  "Ann Reader",
                  {AddSteps, "Q"},
                  WallBytes(Join(NumberedEntries(7, 25), {Added}))},
        VisitCase{"a 90-character name signs with its first 80",
                  std::nullopt,
                  std::string(90, 'N'),
                  {"A\r\r\r\r\rY", "Q"},
                  WallBytes({{"", "", "", "", "", std::string(80, 'N')}})},
        // A confirmed entry is saved at once: a visit that ends any other way keeps it.
        VisitCase{"ended by inactivity after adding keeps the entry",
                  TwentyEntries,
                  "Ann Reader",
                  {AddSteps},
                  WallBytes(Join(NumberedEntries(2, 20), {Added}))},
        VisitCase{"ended by the sysops F9 after adding keeps the entry",
                  TwentyEntries,
                  "Ann Reader",
                  {AddSteps, SysopF9},
                  WallBytes(Join(NumberedEntries(2, 20), {Added}))},
        VisitCase{"ended by inactivity after adding to no wall makes it",
                  std::nullopt,
                  "Ann Reader",
                  {AddSteps},
                  WallBytes({Added})},
        VisitCase{"an entry not confirmed is not saved",
                  TwentyEntries,
                  "Ann Reader",
                  {"A"
                   "Fresh paint\r\r\r\r\r"
                   "N"},
                  TwentyEntries}),
    CaseName<VisitCase>);

TEST_P(WallVisit, LeavesTheFileAsExpected) {
  const VisitCase& C = GetParam();
  if (C.Before) Dir.Write("Wall.dat", *C.Before);
  ASSERT_EQ(RunWall(C.UserName, C.Steps), 0);
  ASSERT_EQ(Dir.Exists("Wall.dat"), C.After.has_value());
  if (C.After) {
    EXPECT_EQ(Dir.Read("Wall.dat"), *C.After);
  }
  // No temporary file is left behind.
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
  if (!C.After && !C.Before) {
    EXPECT_EQ(DirectoryNames(Dir.Path), std::vector<std::string>({"door.cfg"}));
  }
}

TEST_F(WallStore, TableNeverHoldsMoreThanTwenty) {
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 45)));
  LoadWall();
  ASSERT_EQ(EntryCount, 20);
  EXPECT_EQ(WallTable[0].Signature.View(), "Author 26");
  EXPECT_EQ(WallTable[19].Signature.View(), "Author 45");
  EXPECT_EQ(WallTable[19].Lines[4].View(), "Entry 45 line 5");
}

TEST_F(WallStore, MissingOrUnreadableFileLoadsNothing) {
  LoadWall();
  EXPECT_EQ(EntryCount, 0);
  std::filesystem::create_directory(Dir / "Wall.dat");
  LoadWall();
  EXPECT_EQ(EntryCount, 0);
}

namespace {
// Runs Body in a child process and returns its exit code.
int InChild(const std::function<int()>& Body) {
  std::fflush(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) _exit(Body());
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
}
}  // namespace

struct FailedSaveCase {
  // Shown as the case name in test output.
  friend void PrintTo(const FailedSaveCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  void (*Prepare)(const TempDir& Dir);  // in the child, before the visit
  int Code;
};

class WallFailedSave : public WallStore, public ::testing::WithParamInterface<FailedSaveCase> {};

INSTANTIATE_TEST_SUITE_P(Failures, WallFailedSave,
                         ::testing::Values(
                             // The disk fills up half-way through the new contents.
                             FailedSaveCase{"disk full half-way",
                                            [](const TempDir&) {
                                              signal(SIGXFSZ, SIG_IGN);
                                              const rlimit Limit = {600, 600};
                                              setrlimit(RLIMIT_FSIZE, &Limit);
                                            },
                                            DosWriteFault},
                             // The old file is read-only: it cannot be replaced.
                             FailedSaveCase{"read-only wall",
                                            [](const TempDir& D) { chmod((D / "Wall.dat").c_str(), 0444); },
                                            DosAccessDenied}),
                         CaseName<FailedSaveCase>);

TEST_P(WallFailedSave, LeavesThePreviousWallWholeAndEndsWithTheErrorNumber) {
  const FailedSaveCase& C = GetParam();
  Dir.Write("Wall.dat", TwentyEntries);
  ASSERT_GT(TwentyEntries.size(), 600u);
  const int Code = InChild([&] {
    C.Prepare(Dir);
    return RunWall("Ann Reader", {AddSteps, "Q"});
  });
  EXPECT_EQ(Code, C.Code);
  EXPECT_EQ(Dir.Read("Wall.dat"), TwentyEntries);
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
}

namespace {
// A visit in a child process that types one entry signed Name, then waits on the pipe
// Ready/Go before it confirms it, so the test decides when the saves happen.
int VisitAndWaitBeforeConfirming(const std::string& Name, int ReadyFd, int GoFd) {
  // The lock is waited for in real time, while the test holds it.
  FakeClockRealTimeUpTo(20);
  return RunWall(Name, {"A" + Name + " was here\r\r\r\r\r", "Y", "Q"}, [=](std::size_t Step) {
    if (Step != 1) return;
    char Byte = 'r';
    if (write(ReadyFd, &Byte, 1) != 1 || read(GoFd, &Byte, 1) != 1) _exit(90);
  });
}

Entry VisitEntry(const std::string& Name) { return {Name + " was here", "", "", "", "", Name}; }
}  // namespace

TEST_F(WallStore, NodesSavingTogetherKeepEachOthersEntries) {
  const auto Old = NumberedEntries(1, 3);
  Dir.Write("Wall.dat", WallBytes(Old));
  // Closed with the test, so later tests' children inherit none of it.
  struct Pipe {
    int Fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(Fd, O_CLOEXEC), 0); }
    ~Pipe() {
      for (const int End : Fd)
        if (End >= 0) close(End);
    }
  } Ready, Go;
  std::vector<pid_t> Nodes;
  for (const char* Name : {"Node One", "Node Two"}) {
    std::fflush(nullptr);
    const pid_t Pid = fork();
    if (Pid == 0) _exit(VisitAndWaitBeforeConfirming(Name, Ready.Fd[1], Go.Fd[0]));
    Nodes.push_back(Pid);
  }
  // A node that ends before it is ready closes the pipe: the test fails, it does not hang.
  close(Ready.Fd[1]);
  Ready.Fd[1] = -1;
  // Both have loaded the wall and typed their entry; now both confirm at once. The lock
  // is held here meanwhile, and a third node's save lands while they wait for it.
  char Byte;
  for (int I = 0; I < 2; ++I) ASSERT_EQ(read(Ready.Fd[0], &Byte, 1), 1);
  int Lock = -1;
  ASSERT_EQ(WallLock(true, Lock), 0);
  const Entry Third = VisitEntry("Node Three");
  for (int I = 0; I < 2; ++I) ASSERT_EQ(write(Go.Fd[1], "g", 1), 1);
  usleep(300'000);
  Dir.Write("Wall.dat", WallBytes(Join(Old, {Third})));
  WallUnlock(Lock);
  for (pid_t Pid : Nodes) {
    int Status = 0;
    waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  }
  const std::string Wall = Dir.Read("Wall.dat");
  const std::string OneFirst = WallBytes(Join(Old, {Third, VisitEntry("Node One"), VisitEntry("Node Two")}));
  const std::string TwoFirst = WallBytes(Join(Old, {Third, VisitEntry("Node Two"), VisitEntry("Node One")}));
  EXPECT_TRUE(Wall == OneFirst || Wall == TwoFirst) << Wall;
}

namespace {
struct HeldLockCase {
  const char* Name;
  bool Terminate;      // SIGTERM comes 5 s into the wait
  int Code;            // the visit's exit code
  EndReason Reason;
  int64_t WaitedMs;    // how long the save waited, on the door's clock
};
}  // namespace

TEST_F(WallStore, ALockHeldByAnotherProgramIsWaitedForInStepsNotForEver) {
  const HeldLockCase Cases[] = {
      {"held past the limit", false, DosLockViolation, EndReason::FatalIoError, WallLockLimitMs},
      {"SIGTERM while waiting", true, 0, EndReason::Terminated, 5000},
  };
  const std::string Old = WallBytes(NumberedEntries(1, 3));
  for (const HeldLockCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Dir.Write("Wall.dat", Old);
    int Ready[2], Go[2];
    ASSERT_EQ(pipe(Ready), 0);
    ASSERT_EQ(pipe(Go), 0);
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
      int64_t From = 0;
      int64_t Waits = 0;
      const int Code = RunWall("Ann Reader", {"AWaiting\r\r\r\r\r", "Y"}, [&](std::size_t Step) {
        if (Step != 1) return;
        // The wall is loaded; another node, frozen in the middle of its save, holds
        // the lock when this caller confirms.
        char Byte = 'r';
        if (write(Ready[1], &Byte, 1) != 1 || read(Go[0], &Byte, 1) != 1) _exit(89);
        From = FakeClockNow();
        Waits = FakeClockWaits();
        if (C.Terminate) FakeClockAfterMs(5000, [] { RequestTerminate(); });
      });
      const ProgramEnd& End = LastProgramEnd();
      const int64_t WaitedMs = (FakeClockNow() - From) / 1'000'000;
      if (End.Reason != C.Reason) _exit(90);
      // The wait went in short steps through the door's own wait, which serves the line.
      if (WaitedMs < C.WaitedMs || WaitedMs > C.WaitedMs + 100 || FakeClockWaits() - Waits < C.WaitedMs / 100)
        _exit(91);
      // The message names the lock and says what holds it up.
      if (C.Code == DosLockViolation &&
          End.Detail != "33 on " + Dir.Path + "/Wall.lck: the wall is locked by another program for more than 30 seconds")
        _exit(92);
      _exit(Code);
    }
    char Byte;
    // A visit that ends before it is ready closes the pipe: the test fails, it does not hang.
    close(Ready[1]);
    const bool IsReady = read(Ready[0], &Byte, 1) == 1;
    int Lock = -1;
    if (IsReady) {
      EXPECT_EQ(WallLock(true, Lock), 0);
      EXPECT_EQ(write(Go[1], "g", 1), 1);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (IsReady) WallUnlock(Lock);
    for (int Fd : {Ready[0], Go[0], Go[1]}) close(Fd);
    ASSERT_TRUE(IsReady) << "the visit ended before it confirmed";
    EXPECT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), C.Code);
    EXPECT_EQ(Dir.Read("Wall.dat"), Old);
  }
}

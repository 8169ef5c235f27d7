// SPDX-License-Identifier: MIT
// The wall's file against links planted beside it, odd permissions and files that are
// not files: a save never writes where it should not, never replaces a wall it could
// not read, and leaves the file as the nodes sharing it need it.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/DosFile.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/WallSession.h"

namespace fs = std::filesystem;

namespace {
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr gid_t UsersGroup = 100;

const std::string AddSteps =
    "A"
    "Fresh paint\r\r\r\r\r"
    "Y";
const std::array<std::string, 6> Added = {"Fresh paint", "", "", "", "", "Ann Reader"};
const std::string ThreeEntries = WallBytes(NumberedEntries(1, 3));
const std::string ThreePlusAdded = WallBytes({NumberedEntry(1), NumberedEntry(2), NumberedEntry(3), Added});

bool IsRoot() { return geteuid() == 0; }

// Runs Body in a child process and returns its exit code; a child that does not end
// within a minute (a door spinning on an endless file) is killed.
int InChild(const std::function<int()>& Body) {
  std::fflush(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    alarm(60);
    _exit(Body());
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
}

// Root passes every permission check, so where permissions matter the child gives the
// directory to nobody, lets Prepare arrange it (still as root), then runs as nobody.
int AsOrdinaryUser(const TempDir& Dir, void (*Prepare)(const TempDir&), const std::function<int()>& Body) {
  return InChild([&] {
    if (IsRoot()) {
      for (const auto& E : fs::recursive_directory_iterator(Dir.Path)) lchown(E.path().c_str(), Nobody, NoGroup);
      lchown(Dir.Path.c_str(), Nobody, NoGroup);
    }
    Prepare(Dir);
    if (IsRoot() && (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0)) return 99;
    return Body();
  });
}

std::vector<std::string> Names(const std::string& Path) {
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Path)) Found.push_back(E.path().filename().string());
  std::sort(Found.begin(), Found.end());
  return Found;
}

class WallFileSafety : public ::testing::Test {
 protected:
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};
}  // namespace

TEST_F(WallFileSafety, PlantedLinksBesideTheWallAreNeverFollowed) {
  Dir.Write("Wall.dat", ThreeEntries);
  Dir.Write("victim", "precious");
  fs::create_directory(Dir / "elsewhere");
  // What an earlier fixed temporary name invites: links under it, in either case.
  fs::create_symlink(Dir / "victim", Dir / "Wall.tmp");
  fs::create_symlink(Dir / "elsewhere/created", Dir / "WALL.TMP");
  // A leftover of a save killed half-way, in the form the door's own take.
  Dir.Write(".Wall.dat.AbCdEf012345", "half");

  ASSERT_EQ(RunWall("Ann Reader", {AddSteps, "Q"}), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), ThreePlusAdded);
  EXPECT_FALSE(fs::is_symlink(Dir / "Wall.dat"));
  EXPECT_EQ(Dir.Read("victim"), "precious");
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
  EXPECT_EQ(Names(Dir.Path), (std::vector<std::string>{"WALL.TMP", "Wall.dat", "Wall.lck", "Wall.tmp", "door.cfg",
                                                       "elsewhere", "victim"}));
}

struct UnreadableCase {
  friend void PrintTo(const UnreadableCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  void (*Make)(const TempDir& Dir);  // makes "Wall.dat", as root
  bool OrdinaryUser;                 // the case needs permissions that bind
  int Code;
};

class WallThatCannotBeRead : public WallFileSafety, public ::testing::WithParamInterface<UnreadableCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kinds, WallThatCannotBeRead,
    ::testing::Values(
        UnreadableCase{"write only",
                       [](const TempDir& D) {
                         D.Write("Wall.dat", ThreeEntries);
                         chmod((D / "Wall.dat").c_str(), 0200);
                       },
                       true, DosAccessDenied},
        UnreadableCase{"a pipe", [](const TempDir& D) { mkfifo((D / "Wall.dat").c_str(), 0666); }, false,
                       DosAccessDenied},
        UnreadableCase{"a directory", [](const TempDir& D) { fs::create_directory(D / "Wall.dat"); }, false,
                       DosAccessDenied},
        // A link to a new wall is followed to make it; into a directory that is not
        // there, nothing can be made.
        UnreadableCase{"a link that leads nowhere",
                       [](const TempDir& D) { fs::create_symlink(D / "gone/Wall.dat", D / "Wall.dat"); }, false,
                       DosPathNotFound},
        UnreadableCase{"a character device",
                       [](const TempDir& D) { fs::create_symlink("/dev/null", D / "Wall.dat"); }, false,
                       DosAccessDenied}),
    CaseName<UnreadableCase>);

TEST_P(WallThatCannotBeRead, ShowsEmptyAndIsNeverReplaced) {
  const UnreadableCase& C = GetParam();
  C.Make(Dir);
  const auto Before = fs::symlink_status(Dir / "Wall.dat");
  auto Visit = [] {
    const int End = RunWall("Ann Reader", {AddSteps, "Q"});
    // The visit went on with an empty wall.
    return ShotAt(0).Text().find("Entry ") == std::string::npos ? End : 98;
  };
  const int Code = C.OrdinaryUser ? AsOrdinaryUser(Dir, [](const TempDir&) {}, Visit) : InChild(Visit);
  EXPECT_EQ(Code, C.Code);
  const auto After = fs::symlink_status(Dir / "Wall.dat");
  EXPECT_EQ(After.type(), Before.type());
  EXPECT_EQ(After.permissions(), Before.permissions());
  if (fs::is_regular_file(After)) {
    chmod((Dir / "Wall.dat").c_str(), 0600);
    EXPECT_EQ(Dir.Read("Wall.dat"), ThreeEntries);
  }
}

TEST_F(WallFileSafety, TitlesThatAreNoFilesShowNothing) {
  // Reading a device as a title would never end.
  Dir.Write("qvane.cfg", "9\r\n11\r\n13\r\n0\r\n/dev/zero\r\n/dev/zero\r\n");
  EXPECT_EQ(InChild([] { return RunWall("Ann Reader", {"Q"}); }), 0);
}

struct InPlaceCase {
  friend void PrintTo(const InPlaceCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  void (*Prepare)(const TempDir& Dir);  // as root, after the directory went to nobody
  int Code;
  std::string After;  // "Wall.dat" afterwards; empty: none
};

class WallInAClosedDirectory : public WallFileSafety, public ::testing::WithParamInterface<InPlaceCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, WallInAClosedDirectory,
    ::testing::Values(
        // The directory refuses new files, the wall itself may be written.
        InPlaceCase{"writable wall is written in place",
                    [](const TempDir& D) {
                      D.Write("Wall.dat", ThreeEntries);
                      lchown((D / "Wall.dat").c_str(), Nobody, NoGroup);
                      chmod(D.Path.c_str(), 0555);
                    },
                    0, ThreePlusAdded},
        InPlaceCase{"a longer wall written in place is cut to the new one",
                    [](const TempDir& D) {
                      D.Write("Wall.dat", WallBytes(NumberedEntries(100, 125)));
                      lchown((D / "Wall.dat").c_str(), Nobody, NoGroup);
                      chmod(D.Path.c_str(), 0555);
                    },
                    0, WallBytes([] {
                      auto E = NumberedEntries(107, 125);
                      E.push_back(Added);
                      return E;
                    }())},
        InPlaceCase{"a wall this user may not write",
                    [](const TempDir& D) {
                      D.Write("Wall.dat", ThreeEntries);
                      lchown((D / "Wall.dat").c_str(), 0, 0);
                      chmod((D / "Wall.dat").c_str(), 0644);
                      chmod(D.Path.c_str(), 0555);
                    },
                    DosAccessDenied, ThreeEntries},
        // Access denied, not "file not found" from a lock file that could not be made.
        InPlaceCase{"no wall yet", [](const TempDir& D) { chmod(D.Path.c_str(), 0555); }, DosAccessDenied, ""}),
    CaseName<InPlaceCase>);

TEST_P(WallInAClosedDirectory, SavesInPlaceOrEndsWithTheTrueError) {
  const InPlaceCase& C = GetParam();
  if (!IsRoot()) GTEST_SKIP() << "needs root to hand the directory to another user";
  Dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  const int Code = AsOrdinaryUser(Dir, C.Prepare, [] { return RunWall("Ann Reader", {AddSteps, "Q"}); });
  chmod(Dir.Path.c_str(), 0700);
  EXPECT_EQ(Code, C.Code);
  EXPECT_EQ(Dir.Exists("Wall.dat"), !C.After.empty());
  if (!C.After.empty()) {
    EXPECT_EQ(Dir.Read("Wall.dat"), C.After);
  }
  // Nothing else was made: no lock file, no temporary file.
  const std::vector<std::string> Expected =
      C.After.empty() ? std::vector<std::string>{"door.cfg"} : std::vector<std::string>{"Wall.dat", "door.cfg"};
  EXPECT_EQ(Names(Dir.Path), Expected);
}

TEST_F(WallFileSafety, TheReplacedWallKeepsModeGroupAndOwner) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give the file to other owners";
  Dir.Write("Wall.dat", ThreeEntries);
  ASSERT_EQ(lchown((Dir / "Wall.dat").c_str(), Nobody, UsersGroup), 0);
  ASSERT_EQ(chmod((Dir / "Wall.dat").c_str(), 0660), 0);
  ASSERT_EQ(InChild([] { return RunWall("Ann Reader", {AddSteps, "Q"}); }), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), ThreePlusAdded);
  struct stat St;
  ASSERT_EQ(stat((Dir / "Wall.dat").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0660u);
  EXPECT_EQ(St.st_uid, Nobody);
  EXPECT_EQ(St.st_gid, UsersGroup);
}

TEST_F(WallFileSafety, ANewWallIsReadByAllAndWrittenByItsOwnerLessTheUmask) {
  struct Case {
    mode_t Umask;
    mode_t Mode;
  };
  for (const Case C : {Case{0000, 0644}, Case{0022, 0644}, Case{0027, 0640}, Case{0077, 0600}}) {
    SCOPED_TRACE(C.Umask);
    fs::remove(Dir / "Wall.dat");
    ASSERT_EQ(InChild([&] {
                umask(C.Umask);
                return RunWall("Ann Reader", {AddSteps, "Q"});
              }),
              0);
    struct stat St;
    ASSERT_EQ(stat((Dir / "Wall.dat").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, C.Mode);
  }
}

TEST_F(WallFileSafety, ASysopsLinkToASharedWallKeepsWorking) {
  fs::create_directory(Dir / "shared");
  Dir.Write("shared/Wall.dat", ThreeEntries);
  fs::create_symlink("shared/Wall.dat", Dir / "Wall.dat");
  ASSERT_EQ(InChild([] { return RunWall("Ann Reader", {AddSteps, "Q"}); }), 0);
  EXPECT_TRUE(fs::is_symlink(Dir / "Wall.dat"));
  EXPECT_EQ(fs::read_symlink(Dir / "Wall.dat"), "shared/Wall.dat");
  EXPECT_EQ(Dir.Read("shared/Wall.dat"), ThreePlusAdded);
  // The lock is beside the wall all nodes share, not beside this node's link.
  EXPECT_EQ(Names(Dir / "shared"), (std::vector<std::string>{"Wall.dat", "Wall.lck"}));
  EXPECT_EQ(Names(Dir.Path), (std::vector<std::string>{"Wall.dat", "door.cfg", "shared"}));
}

TEST_F(WallFileSafety, ALinkToASharedWallNotMadeYetMakesItWithTheFirstEntry) {
  // A new board set up as the guide says, before any caller wrote on the shared wall;
  // the link may be relative and lead through another link.
  fs::create_directories(Dir / "bbs/wall");
  fs::create_directory_symlink("bbs/wall", Dir / "wall");
  fs::create_symlink("wall/Wall.dat", Dir / "Wall.dat");
  ASSERT_EQ(InChild([] { return RunWall("Ann Reader", {AddSteps, "Q"}); }), 0);
  EXPECT_TRUE(fs::is_symlink(Dir / "Wall.dat"));
  EXPECT_EQ(Dir.Read("bbs/wall/Wall.dat"), WallBytes({Added}));
  EXPECT_EQ(Names(Dir / "bbs/wall"), (std::vector<std::string>{"Wall.dat", "Wall.lck"}));
  struct stat St;
  ASSERT_EQ(stat((Dir / "bbs/wall/Wall.dat").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u & ~[] {
    const mode_t Mask = umask(0);
    umask(Mask);
    return Mask;
  }());
}

TEST_F(WallFileSafety, ALinkToANewWallSomeoneElsePlantedIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make a link of another user";
  chmod(Dir.Path.c_str(), 0777);
  fs::create_directory(Dir / "elsewhere");
  fs::create_symlink(Dir / "elsewhere/planted", Dir / "Wall.dat");
  ASSERT_EQ(lchown((Dir / "Wall.dat").c_str(), Nobody, NoGroup), 0);
  EXPECT_EQ(InChild([] { return RunWall("Ann Reader", {AddSteps, "Q"}); }), DosAccessDenied);
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
}

TEST_F(WallFileSafety, ALinkSomeoneElsePlantedAsTheWallIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make a link of another user";
  // Another user with write access to the door's directory swaps the wall for a link
  // to a file of the door's user.
  chmod(Dir.Path.c_str(), 0777);
  Dir.Write("victim", "precious");
  fs::create_symlink(Dir / "victim", Dir / "Wall.dat");
  ASSERT_EQ(lchown((Dir / "Wall.dat").c_str(), Nobody, NoGroup), 0);
  // Nor shown to callers.
  EXPECT_EQ(InChild([] {
              const int End = RunWall("Ann Reader", {AddSteps, "Q"});
              return ShotAt(0).Text().find("precious") == std::string::npos ? End : 98;
            }),
            DosAccessDenied);
  EXPECT_EQ(Dir.Read("victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(Dir / "Wall.dat"));
}

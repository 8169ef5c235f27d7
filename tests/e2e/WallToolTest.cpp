// SPDX-License-Identifier: MIT
// quorvane --wall: the sysop's list of a wall, newest first as the caller sees it, and
// the removal of one entry, which no node's save may undo or be undone by.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/NetBoards.h"
#include "support/RemoteCaller.h"
#include "support/TempDir.h"
#include "support/WallSession.h"

namespace {
using ToolRun = ToolResult;

// The binary with --wall and Args.
ToolRun Tool(const std::string& Cwd, const std::vector<std::string>& Args) {
  std::vector<std::string> All = {"--wall"};
  All.insert(All.end(), Args.begin(), Args.end());
  return RunQuorvane(Cwd, All);
}

// An entry as the list shows it: the numbered rule, five lines, the signature.
std::string Listed(int Number, const std::array<std::string, 6>& Lines) {
  std::string Rule = "\u2500\u2500 " + std::to_string(Number) + " ";
  for (std::size_t I = 4 + std::to_string(Number).size(); I < 78; ++I) Rule += "\u2500";
  std::string Text = Rule + "\n";
  for (const std::string& Line : Lines) Text += Line + "\n";
  return Text;
}
}  // namespace

TEST(WallTool, ListsNewestFirstInTheCallersCharacters) {
  TempDir Dir;
  std::vector<std::array<std::string, 6>> Wall = NumberedEntries(1, 2);
  Wall[1][2] = "\xB0\xB1\xB2 shades \xC9\xCD\xBB";
  Dir.Write("Wall.dat", WallBytes(Wall));
  // From another directory, as a sysop's shell would be.
  const ToolRun R = Tool("/", {Dir.Path});
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::array<std::string, 6> Second = Wall[1];
  Second[2] = "\u2591\u2592\u2593 shades \u2554\u2550\u2557";
  EXPECT_EQ(R.Out, Listed(1, Second) + Listed(2, Wall[0]));
  EXPECT_EQ(R.Err, "");
}

TEST(WallTool, AWallWithoutEntriesIsCleanAsTheCallerIsTold) {
  TempDir Dir;
  for (const bool Exists : {false, true}) {
    if (Exists) Dir.Write("Wall.dat", "");
    const ToolRun R = Tool(Dir.Path, {});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "   Wall is Clean! Try adding to it.\n");
  }
  EXPECT_FALSE(Dir.Exists("Wall.lck"));  // a list takes no lock and writes nothing
}

TEST(WallTool, RemovesTheEntryOfTheNumberListedAndKeepsTheRest) {
  struct Case {
    int Number;
    int RemovedEntry;  // of NumberedEntries(1, 4)
  };
  for (const Case C : {Case{1, 4}, Case{2, 3}, Case{4, 1}}) {
    SCOPED_TRACE(C.Number);
    TempDir Dir;
    Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 4)));
    const ToolRun R = Tool(Dir.Path, {"--remove", std::to_string(C.Number)});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "Removed entry " + std::to_string(C.Number) + " of 4:\n" +
                         Listed(C.Number, NumberedEntry(C.RemovedEntry)));
    std::vector<std::array<std::string, 6>> Left;
    for (int K = 1; K <= 4; ++K)
      if (K != C.RemovedEntry) Left.push_back(NumberedEntry(K));
    EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(Left));
    EXPECT_FALSE(Dir.Exists("Wall.tmp"));
  }
}

TEST(WallTool, WhatCannotBeDoneIsSaidAndChangesNothing) {
  TempDir Dir;
  const std::string Wall = WallBytes(NumberedEntries(1, 3));
  Dir.Write("Wall.dat", Wall);
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Case Cases[] = {
      {{"--remove", "4"}, "quorvane: the wall in . has no entry 4 (it has 3)\n"},
      {{"--remove", "0"}, "quorvane: the wall in . has no entry 0 (it has 3)\n"},
      {{"--remove", "one"}, "quorvane: --remove needs the number of an entry, as --wall lists them\n"},
      {{"--remove"}, "quorvane: --remove needs the number of an entry, as --wall lists them\n"},
      {{".", "--bogus"}, "quorvane: unexpected '--bogus'\n"},
      {{"no such dir"}, "quorvane: cannot use the directory no such dir: path not found\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message);
    const ToolRun R = Tool(Dir.Path, C.Args);
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(R.Err.substr(0, R.Err.find('\n') + 1), C.Message);
    EXPECT_EQ(Dir.Read("Wall.dat"), Wall);
  }
}

namespace {
// A caller on the door's standard I/O who adds "Kilroy was here"; Between runs after
// the door has loaded the wall, Confirm at the question whether to save, and answers it
// with "y" (the door saves at once).
void VisitAround(const DoorDirectory& Dir, const std::function<void(RemoteCaller&)>& Between,
                 const std::function<void(RemoteCaller&, pid_t Door)>& Confirm) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  DoorProcess Door(Dir, {"QUORVANE_COM1=stdio"}, Fds[1]);
  close(Fds[1]);
  RemoteCaller Caller(Fds[0], false);
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  Between(Caller);
  Caller.Send("a");
  ASSERT_TRUE(Caller.WaitFor("Make your mark!")) << Caller.Seen;
  Caller.Send("Kilroy was here\r\r\r\r\r");
  ASSERT_TRUE(Caller.WaitFor("/n)")) << Caller.Seen;
  Confirm(Caller, Door.Pid);
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  Caller.Send("q");
  EXPECT_TRUE(Caller.WaitForHangUp(15000));
  EXPECT_EQ(Door.Wait(15000), 0);
}

std::vector<std::array<std::string, 6>> WithKilroy(std::vector<std::array<std::string, 6>> Entries) {
  Entries.push_back({"Kilroy was here", "", "", "", "", "Jane Q Caller"});
  return Entries;
}
}  // namespace

TEST(WallTool, AnEntryRemovedDuringAVisitStaysRemovedWhenTheNodeSaves) {
  DoorDirectory Dir;
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 5)));
  ToolRun Removal;
  // The door holds entries 1-5 in memory; the newest goes while the caller is on.
  VisitAround(Dir, [&](RemoteCaller&) { Removal = Tool(Dir.Path, {"--remove", "1"}); },
              [](RemoteCaller& Caller, pid_t) { Caller.Send("y"); });
  EXPECT_EQ(Removal.Status, 0) << Removal.Err;
  EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(WithKilroy(NumberedEntries(1, 4))));
}

namespace {
// The wall's lock file, locked by the test: a node's save and --remove then wait, trying
// again every few milliseconds, and each try opens the file, which inotify tells.
struct HeldWallLock {
  int Fd = -1;
  int Watch = -1;
  explicit HeldWallLock(const std::string& Dir) {
    const std::string Path = Dir + "/Wall.lck";
    Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock Whole{};
    Whole.l_type = F_WRLCK;
    Whole.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(Fd, F_OFD_SETLK, &Whole), 0);
    Watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(inotify_add_watch(Watch, Path.c_str(), IN_OPEN), 0);
  }
  // Forgets the tries told so far.
  void Forget() {
    char Events[4096];
    while (read(Watch, Events, sizeof Events) > 0) {
    }
  }
  // True once a try since the last look is told, false when none comes within
  // TimeoutMs. The caller reads meanwhile, as the door waits for its output to be taken.
  bool WaitForTry(RemoteCaller& Caller, int TimeoutMs) {
    const int64_t End = SteadyMs() + TimeoutMs;
    bool CallerOn = true;
    for (int64_t Left; (Left = End - SteadyMs()) > 0;) {
      pollfd P[2] = {{Watch, POLLIN, 0}, {CallerOn ? Caller.Fd : -1, POLLIN, 0}};
      poll(P, 2, static_cast<int>(Left));
      if ((P[0].revents & POLLIN) != 0) {
        Forget();
        return true;
      }
      if (P[1].revents != 0) CallerOn = Caller.ReadFor(0);
    }
    return false;
  }
  void Release() {
    close(Fd);
    Fd = -1;
  }
  ~HeldWallLock() {
    if (Fd >= 0) close(Fd);
    close(Watch);
  }
};

// Stops a child process and returns once it has stopped.
void Freeze(pid_t Pid) {
  kill(Pid, SIGSTOP);
  siginfo_t Info{};
  waitid(P_PID, static_cast<id_t>(Pid), &Info, WSTOPPED);
}

// quorvane --wall . --remove N started in Dir, its output in Dir/removal.out.
pid_t StartRemoval(const DoorDirectory& Dir, const std::string& Number) {
  const pid_t Pid = fork();
  if (Pid == 0) {
    if (chdir(Dir.Path.c_str()) != 0) _exit(127);
    const int Out = open("removal.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Null = open("/dev/null", O_RDWR);
    dup2(Null, 0);
    dup2(Out, 1);
    dup2(Out, 2);
    execl(QUORVANE_BINARY, QUORVANE_BINARY, "--wall", ".", "--remove", Number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return Pid;
}

int ExitCodeOf(pid_t Pid) {
  int Status = 0;
  if (waitpid(Pid, &Status, 0) != Pid) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}
}  // namespace

TEST(WallTool, ARemovalAndANodesSaveWaitingForTheLockAtOnceLoseNothingElse) {
  // Both wait at the wall's lock, each past everything it does before; whichever takes it
  // first, the entry the removal names is gone, the caller's is kept, and so is every
  // other. The two orders are made by holding one of them stopped.
  for (const bool RemovalFirst : {true, false}) {
    SCOPED_TRACE(RemovalFirst ? "the removal first" : "the save first");
    DoorDirectory Dir;
    Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 5)));
    int RemovalCode = -1;
    VisitAround(Dir, [](RemoteCaller&) {}, [&](RemoteCaller& Caller, pid_t Door) {
      HeldWallLock Lock(Dir.Path);
      pid_t Removal = -1;
      if (RemovalFirst) {
        Caller.Send("y");
        ASSERT_TRUE(Lock.WaitForTry(Caller, 15000)) << "the node's save never came to the lock";
        Freeze(Door);
        Lock.Forget();
        Removal = StartRemoval(Dir, "2");
        ASSERT_TRUE(Lock.WaitForTry(Caller, 15000)) << "the removal never came to the lock";
        Lock.Release();
        RemovalCode = ExitCodeOf(Removal);
        kill(Door, SIGCONT);
      } else {
        Removal = StartRemoval(Dir, "2");
        ASSERT_TRUE(Lock.WaitForTry(Caller, 15000)) << "the removal never came to the lock";
        Freeze(Removal);
        Lock.Forget();
        Caller.Send("y");
        ASSERT_TRUE(Lock.WaitForTry(Caller, 15000)) << "the node's save never came to the lock";
        Lock.Release();
        EXPECT_TRUE(Caller.WaitFor("Quorvane 6.0")) << Caller.Seen;  // the credits after the save
        kill(Removal, SIGCONT);
        RemovalCode = ExitCodeOf(Removal);
      }
    });
    EXPECT_EQ(RemovalCode, 0) << Dir.Read("removal.out");
    // Entry 2 counted from the newest: old entry 4 before the save, old entry 5 after it.
    const std::string Removed = RemovalFirst ? "Entry 4 line 1" : "Entry 5 line 1";
    EXPECT_NE(Dir.Read("removal.out").find(Removed), std::string::npos) << Dir.Read("removal.out");
    std::vector<std::array<std::string, 6>> Want = NumberedEntries(1, 5);
    Want.erase(Want.begin() + (RemovalFirst ? 3 : 4));
    EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(WithKilroy(Want)));
  }
}

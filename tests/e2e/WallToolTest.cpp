// SPDX-License-Identifier: MIT
// quorvane --wall: the sysop's list of a wall, newest first as the caller sees it, and
// the removal of one entry, which no node's save may undo or be undone by.
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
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
// the door has loaded the wall and before the caller quits.
void VisitAround(const DoorDirectory& Dir, const std::function<void(RemoteCaller&)>& Between,
                 const std::function<void()>& AtQuit) {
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
  Caller.Send("y");
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  Caller.Send("q");
  AtQuit();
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
  VisitAround(Dir, [&](RemoteCaller&) { Removal = Tool(Dir.Path, {"--remove", "1"}); }, [] {});
  EXPECT_EQ(Removal.Status, 0) << Removal.Err;
  EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(WithKilroy(NumberedEntries(1, 4))));
}

TEST(WallTool, ARemovalAndANodesSaveAtTheSameMomentLoseNothingElse) {
  // Whichever takes the lock first, the entry the removal names is gone, the caller's
  // is kept, and so is every other.
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    DoorDirectory Dir;
    Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 5)));
    ToolRun Removal;
    // The door saves about 2 s after the caller's Q, when the credits' pause is over.
    VisitAround(Dir, [](RemoteCaller&) {}, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1850 + 100 * Round));
      Removal = Tool(Dir.Path, {"--remove", "2"});
    });
    ASSERT_EQ(Removal.Status, 0) << Removal.Err;
    // Entry 2 counted from the newest: old entry 4 before the save, old entry 5 after it.
    const bool RemovedFirst = Removal.Out.find("Entry 4 line 1") != std::string::npos;
    EXPECT_NE(RemovedFirst, Removal.Out.find("Entry 5 line 1") != std::string::npos) << Removal.Out;
    std::vector<std::array<std::string, 6>> Want = NumberedEntries(1, 5);
    Want.erase(Want.begin() + (RemovedFirst ? 3 : 4));
    EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(WithKilroy(Want)));
  }
}

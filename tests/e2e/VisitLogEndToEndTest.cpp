// SPDX-License-Identifier: MIT
// The visit log of the binary: QUORVANE_LOG=FILE appends one line per visit to a file
// created 0640 less the umask; a log that cannot be written is reported once and the
// visit goes on; a FIFO whose reader stalls never holds the door; syslog names no
// file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/RemoteCaller.h"

namespace {
// A visit with the caller on the door's standard I/O, as a BBS runs a native door.
void StdioVisit(const DoorDirectory& Dir, const std::vector<std::string>& Env, bool AddsAnEntry) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
  std::vector<std::string> All = Env;
  All.push_back("QUORVANE_COM1=stdio");
  DoorProcess Door(Dir, All, Fds[1]);
  close(Fds[1]);
  RemoteCaller Caller(Fds[0], false);
  if (AddsAnEntry) {
    EXPECT_TRUE(AddAnEntryAndQuit(Caller)) << Caller.Seen;
  } else {
    // The sysop ends the door from outside, as a BBS does at its shutdown.
    ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
    kill(Door.Pid, SIGTERM);
  }
  EXPECT_EQ(Door.Wait(20000), 0);
}
}  // namespace

TEST(VisitLogEndToEnd, EachVisitAppendsOneLineToAFileOnlyItsGroupMayRead) {
  DoorDirectory Dir;
  const std::string Log = Dir.Path + "/visits.log";
  const mode_t Previous = umask(0);
  StdioVisit(Dir, {"QUORVANE_LOG=" + Log}, true);
  StdioVisit(Dir, {"QUORVANE_LOG=" + Log}, false);
  umask(Previous);
  struct stat St{};
  ASSERT_EQ(stat(Log.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);

  const std::string Lines = Dir.Read("visits.log");
  const std::string Stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )";
  const std::string Who = R"(node=1 caller="Jane Q Caller" line="COM1 stdio" minutes=0 )";
  EXPECT_TRUE(std::regex_match(Lines, std::regex(Stamp + Who + R"(added=1 saved=1 exit=0 end="quit"\n)" + Stamp +
                                                 Who + R"(added=0 saved=0 exit=0 end="signal SIGTERM"\n)")))
      << Lines;
  EXPECT_EQ(Dir.Read("Wall.dat"), VisitEntryBytes);
}

TEST(VisitLogEndToEnd, ALogThatCannotBeWrittenIsReportedOnceAndTheVisitGoesOn) {
  DoorDirectory Dir;
  const std::string Log = Dir.Path + "/no such directory/visits.log";
  StdioVisit(Dir, {"QUORVANE_LOG=" + Log}, true);
  EXPECT_EQ(Dir.Read("door.err"),
            "quorvane: cannot open the visit log " + Log + ": No such file or directory\n");
  EXPECT_EQ(Dir.Read("Wall.dat"), VisitEntryBytes);
}

TEST(VisitLogEndToEnd, AFifoWhoseReaderStallsNeverHoldsTheDoor) {
  // A log reader that has stopped reading: the FIFO is full before the visit begins.
  DoorDirectory Dir;
  const std::string Log = Dir.Path + "/visits.fifo";
  ASSERT_EQ(mkfifo(Log.c_str(), 0600), 0);
  const int Reader = open(Log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  const int Filler = open(Log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Filler, 0);
  const std::string Block(4096, 'x');
  std::size_t Filled = 0;
  for (ssize_t N; (N = write(Filler, Block.data(), Block.size())) > 0;) Filled += static_cast<std::size_t>(N);
  ASSERT_EQ(errno, EAGAIN);
  close(Filler);
  // Both ends: the one ordered by the caller and the one by SIGTERM.
  StdioVisit(Dir, {"QUORVANE_LOG=" + Log}, true);
  EXPECT_EQ(Dir.Read("door.err"),
            "quorvane: cannot write the visit log " + Log + ": its reader is not reading; the visit's line is given up\n");
  StdioVisit(Dir, {"QUORVANE_LOG=" + Log}, false);
  EXPECT_EQ(Dir.Read("Wall.dat"), VisitEntryBytes);
  // The reader finds only what was there: no part of a line.
  std::string Drained;
  char Buffer[65536];
  for (ssize_t N; (N = read(Reader, Buffer, sizeof Buffer)) > 0;) Drained.append(Buffer, static_cast<std::size_t>(N));
  close(Reader);
  EXPECT_EQ(Drained.size(), Filled);
  EXPECT_EQ(Drained.find_first_not_of('x'), std::string::npos);
}

TEST(VisitLogEndToEnd, SyslogIsNoFileName) {
  DoorDirectory Dir;
  StdioVisit(Dir, {"QUORVANE_LOG=syslog"}, true);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path + "/syslog"));
  EXPECT_EQ(Dir.Read("door.err"), "");
  EXPECT_EQ(Dir.Read("Wall.dat"), VisitEntryBytes);
}

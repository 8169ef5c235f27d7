// SPDX-License-Identifier: MIT
// Faults from outside: the door killed at random moments around its save, a full file
// system and a file-size limit during the save, sixteen nodes saving one wall at once,
// floods of bytes from the caller, and monitors past the cap, past the descriptors and
// pasting megabytes. Counts are small here; `make soak` runs the same
// tests at full counts (QUORVANE_SOAK=1). Each test prints its figures.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/console/MonitorServer.h"
#include "support/FakeClock.h"
#include "support/MonitorPeer.h"
#include "support/RemoteCaller.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/WallStore.h"

namespace fs = std::filesystem;

namespace {
using Entry = std::array<std::string, 6>;
using Entries = std::vector<Entry>;

// Under AddressSanitizer the door runs several times slower and keeps freed memory in
// quarantine (up to 256 MB), so floods are smaller there and memory is not bounded.
#ifdef __SANITIZE_ADDRESS__
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

bool Soak() {
  const char* Value = std::getenv("QUORVANE_SOAK");
  return Value != nullptr && std::string(Value) == "1";
}
int Count(int Small, int Full) { return Soak() ? Full : Small; }

Entry VisitEntry(const std::string& Name) { return {Name + " was here", "", "", "", "", Name}; }
std::string EntryKeys(const std::string& Name) { return "A" + Name + " was here\r\r\r\r\r"; }
std::string AddKeys(const std::string& Name) { return EntryKeys(Name) + "Y"; }

// The 20 newest of Old then Added, as a save keeps them.
Entries Newest(Entries Old, const Entry& Added) {
  Old.push_back(Added);
  if (Old.size() > 20) Old.erase(Old.begin(), Old.end() - 20);
  return Old;
}

// "Wall.dat" as entries of six lines; false when it is no whole file of whole entries.
bool ParseWall(const std::string& Bytes, Entries& Out) {
  Out.clear();
  std::vector<std::string> Lines;
  std::size_t At = 0;
  while (At < Bytes.size()) {
    const std::size_t End = Bytes.find("\r\n", At);
    if (End == std::string::npos) return false;
    Lines.push_back(Bytes.substr(At, End - At));
    At = End + 2;
  }
  if (Lines.size() % 6 != 0) return false;
  for (std::size_t I = 0; I < Lines.size(); I += 6) {
    Entry E;
    std::copy(Lines.begin() + static_cast<std::ptrdiff_t>(I), Lines.begin() + static_cast<std::ptrdiff_t>(I + 6),
              E.begin());
    Out.push_back(E);
  }
  return true;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A visit in a child that types an entry signed Name and writes a byte on ReadyFd just
// as it is given the Y that makes it save. Returns the child's pid.
pid_t StartVisit(const std::string& Name, int ReadyFd, int GoFd = -1) {
  std::fflush(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Code = RunWall(Name, {EntryKeys(Name), "Y", "Q"}, [=](std::size_t Step) {
      if (Step != 1) return;
      // Nodes that find the wall's lock taken wait for it in real time.
      if (GoFd >= 0) FakeClockRealTimeUpTo(20);
      char Byte = 'r';
      if (write(ReadyFd, &Byte, 1) != 1) _exit(90);
      if (GoFd >= 0 && read(GoFd, &Byte, 1) != 1) _exit(91);
    });
    _exit(Code);
  }
  return Pid;
}

int Reap(pid_t Pid) {
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
}

std::vector<std::string> Leftovers(const std::string& Path) {
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Path)) {
    const std::string Name = E.path().filename().string();
    if (Name != "Wall.dat" && Name != "Wall.lck" && Name != "door.cfg") Found.push_back(Name);
  }
  return Found;
}

class Fault : public ::testing::Test {
 protected:
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};
}  // namespace

TEST_F(Fault, KilledAroundTheSaveTheWallIsTheOldOrTheNewFileWhole) {
  const int Kills = Count(20, 500);
  Entries Wall = NumberedEntries(1, 15);
  Dir.Write("Wall.dat", WallBytes(Wall));
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  char Byte;

  // How long a save takes from the Y on (the middle of three), so that the kills land
  // in it and around it.
  std::vector<int64_t> Times;
  for (int I = 0; I < 3; ++I) {
    const pid_t Timed = StartVisit("Timing Visit", Ready[1]);
    ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
    const int64_t From = NowUs();
    ASSERT_EQ(Reap(Timed), 0);
    Times.push_back(NowUs() - From);
    Wall = Newest(Wall, VisitEntry("Timing Visit"));
    ASSERT_EQ(Dir.Read("Wall.dat"), WallBytes(Wall));
  }
  std::sort(Times.begin(), Times.end());
  const int64_t SaveUs = std::max<int64_t>(Times[1], 100);

  std::mt19937 Random(12345);
  std::uniform_int_distribution<int64_t> Delay(0, SaveUs * 3 / 2);
  int Old = 0, New = 0, Finished = 0;
  for (int I = 0; I < Kills; ++I) {
    const std::string Name = "Caller " + std::to_string(I);
    const pid_t Pid = StartVisit(Name, Ready[1]);
    ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
    const int64_t Wait = Delay(Random);
    for (const int64_t Until = NowUs() + Wait; NowUs() < Until;) {
    }
    kill(Pid, SIGKILL);
    const int Code = Reap(Pid);
    const Entries After = Newest(Wall, VisitEntry(Name));
    const std::string Bytes = Dir.Read("Wall.dat");
    if (Bytes == WallBytes(Wall)) {
      ASSERT_NE(Code, 0) << "a visit that finished its save left the old wall";
      ++Old;
    } else {
      ASSERT_EQ(Bytes, WallBytes(After)) << "after kill " << I << " the wall is neither the old nor the new";
      Wall = After;
      ++(Code == 0 ? Finished : New);
    }
  }
  // A save after them all removes what the killed ones left half-written.
  const pid_t Last = StartVisit("Last Caller", Ready[1]);
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  ASSERT_EQ(Reap(Last), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(Newest(Wall, VisitEntry("Last Caller"))));
  EXPECT_EQ(Leftovers(Dir.Path), std::vector<std::string>{});
  std::printf("kills: %d (save takes %lld us): old wall %d, new wall %d, save finished first %d\n", Kills,
              static_cast<long long>(SaveUs), Old, New, Finished);
}

TEST_F(Fault, SixteenNodesConfirmingAtOnceKeepEveryEntryOnce) {
  const int Rounds = Count(1, 11);
  constexpr int Nodes = 16;
  int Kept = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    const Entries Old = NumberedEntries(1, 4);
    Dir.Write("Wall.dat", WallBytes(Old));
    int Ready[2], Go[2];
    ASSERT_EQ(pipe(Ready), 0);
    ASSERT_EQ(pipe(Go), 0);
    std::vector<pid_t> Pids;
    for (int N = 0; N < Nodes; ++N)
      Pids.push_back(StartVisit("Node " + std::to_string(N) + " round " + std::to_string(Round), Ready[1], Go[0]));
    char Byte;
    for (int N = 0; N < Nodes; ++N) ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
    // All of them have loaded the wall; all confirm their entry at once.
    ASSERT_EQ(write(Go[1], std::string(Nodes, 'g').data(), Nodes), Nodes);
    for (pid_t Pid : Pids) EXPECT_EQ(Reap(Pid), 0);
    for (int Fd : {Ready[0], Ready[1], Go[0], Go[1]}) close(Fd);

    Entries Got;
    ASSERT_TRUE(ParseWall(Dir.Read("Wall.dat"), Got));
    ASSERT_EQ(Got.size(), 20u);
    EXPECT_TRUE(std::equal(Old.begin(), Old.end(), Got.begin())) << "the older entries first, in their order";
    std::map<std::string, int> Seen;
    for (auto It = Got.begin() + 4; It != Got.end(); ++It) ++Seen[(*It)[5]];
    for (int N = 0; N < Nodes; ++N) {
      const std::string Name = "Node " + std::to_string(N) + " round " + std::to_string(Round);
      EXPECT_EQ(Seen[Name], 1) << Name;
      if (Seen[Name] == 1) ++Kept;
    }
  }
  std::printf("visits: %d nodes x %d rounds, entries kept once: %d\n", Nodes, Rounds, Kept);
}

TEST_F(Fault, FullFileSystemDuringTheSaveKeepsTheOldWall) {
  const int Rounds = Count(3, 50);
  int Refused = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    const int Code = [&] {
      std::fflush(nullptr);
      const pid_t Pid = fork();
      if (Pid == 0) {
        // A file system of four pages of its own, in a mount namespace of this child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", Dir.Path.c_str(), "tmpfs", 0, "size=16k") != 0)
          _exit(77);
        if (chdir(Dir.Path.c_str()) != 0) _exit(78);
        const std::string Twenty = WallBytes(NumberedEntries(1, 20));
        std::ofstream("Wall.dat", std::ios::binary) << Twenty;
        std::ofstream("door.cfg", std::ios::binary) << "GAP\r\n.\r\n\r\n\r\n0\r\n";
        // Every page left taken, so the new wall has no room.
        {
          std::ofstream Filler("filler", std::ios::binary);
          const std::string Chunk(512, 'f');
          for (int I = 0; I < 64 && Filler.write(Chunk.data(), Chunk.size()); ++I) Filler.flush();
        }
        const int Saved = RunWall("Ann Reader", {AddKeys("Ann Reader"), "Q"});
        std::ifstream In("Wall.dat", std::ios::binary);
        const bool Whole = std::string(std::istreambuf_iterator<char>(In), {}) == Twenty;
        bool Clean = true;
        for (const auto& E : fs::directory_iterator("."))
          if (E.path().filename().string()[0] == '.') Clean = false;
        _exit(Whole && Clean ? Saved : 200 + Saved);
      }
      return Reap(Pid);
    }();
    if (Code == 77) GTEST_SKIP() << "no mount namespace with tmpfs here";
    EXPECT_EQ(Code, 101) << "round " << Round;
    if (Code == 101) ++Refused;
  }
  std::printf("saves onto a full file system: %d, each ended with 101 and the old wall whole\n", Refused);
}

TEST(FaultBinary, FileSizeLimitDuringTheSaveEndsWithDiskFullAndKeepsTheWall) {
  DoorDirectory Dir;
  const std::string Twenty = WallBytes(NumberedEntries(1, 20));
  Dir.Write("Wall.dat", Twenty);
  const int Port = FreeLoopbackPort();
  // 1 KB blocks: the wall of twenty entries is larger.
  DoorProcess Door(Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"}, -1,
                   {"/bin/sh", "-c", std::string("ulimit -f 1; exec '") + QUORVANE_BINARY + "' door.cfg"});
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_GE(Caller.Fd, 0);
  ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
  Caller.Send("a");
  ASSERT_TRUE(Caller.WaitFor("Make your mark!")) << Caller.Seen;
  Caller.Send("Over the limit\r\r\r\r\r");
  ASSERT_TRUE(Caller.WaitFor("/n)")) << Caller.Seen;
  // Saved as it is confirmed.
  Caller.Send("y");
  EXPECT_EQ(Door.Wait(15000), 101);
  EXPECT_EQ(Dir.Read("Wall.dat"), Twenty);
  EXPECT_NE(Dir.Read("door.err").find("Fatal I/O error 101 on " + Dir.Path + "/Wall.dat."), std::string::npos)
      << Dir.Read("door.err");
}

namespace {
// Sends Bytes to the door while reading what it sends meanwhile (its answers to telnet
// commands), so that neither end waits for the other. False when the line went down.
bool Flood(RemoteCaller& Caller, const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    pollfd P{Caller.Fd, POLLIN | POLLOUT, 0};
    if (poll(&P, 1, 10000) <= 0) return false;
    if ((P.revents & POLLIN) != 0 && !Caller.ReadFor(0)) return false;
    if ((P.revents & POLLOUT) != 0) {
      const ssize_t N = send(Caller.Fd, Bytes.data() + Done, std::min<std::size_t>(65536, Bytes.size() - Done),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
      if (N < 0 && errno != EAGAIN) return false;
      if (N > 0) Done += static_cast<std::size_t>(N);
    }
  }
  return true;
}

// Peak resident memory of a process in kB, from /proc.
long PeakKb(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
  return -1;
}

struct FloodCase {
  const char* Name;
  std::string (*Make)(std::size_t Size);
};

// Random bytes but the menu's keys, and no IAC: telnet commands are a case of their own.
std::string RandomKeys(std::size_t Size) {
  std::mt19937 Random(777);
  std::string Bytes;
  Bytes.reserve(Size);
  while (Bytes.size() < Size) {
    const char C = static_cast<char>(Random() & 0xFF);
    if (std::string("AaQqPpNn\xff").find(C) == std::string::npos) Bytes += C;
  }
  return Bytes;
}

std::string Nuls(std::size_t Size) { return std::string(Size, '\0'); }

// Negotiation of every option, subnegotiations, and the other commands, over and over.
std::string TelnetCommands(std::size_t Size) {
  std::mt19937 Random(4242);
  std::string Bytes;
  Bytes.reserve(Size + 64);
  while (Bytes.size() < Size) {
    const unsigned char Option = static_cast<unsigned char>(Random() & 0xFF);
    switch (Random() % 4) {
      case 0: Bytes += {'\xff', static_cast<char>(0xFB + Random() % 4), static_cast<char>(Option)}; break;
      case 1:
        Bytes += {'\xff', '\xfa', static_cast<char>(Option)};
        Bytes += std::string(Random() % 40, 'x');
        Bytes += "\xff\xf0";
        break;
      case 2: Bytes += {'\xff', static_cast<char>(0xF1 + Random() % 9)}; break;
      case 3: Bytes += "\xff\xff"; break;  // a data byte 0xFF, which the menu ignores
    }
  }
  return Bytes;
}
}  // namespace

TEST(FaultBinary, FloodsAtTheMenuKeepMemoryBoundedAndTheDoorAnswering) {
  // Every byte at the menu redraws the page (some 340 bytes back): a megabyte of keys
  // is a third of a gigabyte of output, which takes the door some seconds.
  const std::size_t Size = static_cast<std::size_t>(Count(Sanitized ? 32 : 256, 10 * 1024)) << 10;
  const FloodCase Cases[] = {{"random bytes", RandomKeys}, {"NUL bytes", Nuls}, {"telnet commands", TelnetCommands}};
  for (const FloodCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    DoorDirectory Dir;
    const int Port = FreeLoopbackPort();
    DoorProcess Door(Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"});
    RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
    ASSERT_GE(Caller.Fd, 0);
    ASSERT_TRUE(Caller.WaitFor("(Q)uit. ")) << Caller.Seen;
    const long Before = PeakKb(Door.Pid);
    const int64_t Start = SteadyMs();
    ASSERT_TRUE(Flood(Caller, C.Make(Size)));
    // The door still answers: a page forward and back on an empty wall redraws nothing,
    // but Q ends the visit once everything before it has been read.
    const int64_t Sent = SteadyMs();
    Caller.Send("q");
    long Peak = Before;
    bool Up = true;
    for (const int64_t End = SteadyMs() + (60000 + static_cast<int64_t>(Size >> 20) * 30000) * (Sanitized ? 5 : 1); Up && SteadyMs() < End;) {
      Up = Caller.ReadFor(100);
      Peak = std::max(Peak, PeakKb(Door.Pid));
    }
    EXPECT_FALSE(Up) << "the Q after the flood was not acted on; " << Caller.Raw.size() << " bytes came, ending "
                     << Caller.Seen.substr(Caller.Seen.size() - std::min<std::size_t>(200, Caller.Seen.size()));
    EXPECT_EQ(Door.Wait(15000), 0);
    if (!Sanitized) {
      EXPECT_LT(Peak, 64 * 1024) << "kB";
    }
    std::printf("%s: %zu kB sent in %lld ms, Q acted on %lld ms later, %zu MB came back, peak memory %ld kB (%ld kB "
                "at the menu)\n",
                C.Name, Size >> 10, static_cast<long long>(Sent - Start), static_cast<long long>(SteadyMs() - Sent),
                Caller.Raw.size() >> 20, Peak, Before);
  }
}

namespace {
const std::string TooMany = "too many monitors: " + std::to_string(MonitorsMax) + " are attached";
const std::string ShortOfDescriptors = "too many monitors: the door keeps its last descriptors for its files";

// The number the next descriptor a process opens would get.
int LowestFreeDescriptor(pid_t Pid) {
  std::vector<int> Open;
  for (const auto& E : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd"))
    Open.push_back(std::atoi(E.path().filename().c_str()));
  std::sort(Open.begin(), Open.end());
  int Free = 0;
  for (const int Fd : Open)
    if (Fd == Free) ++Free;
  return Free;
}

bool SetDescriptorLimit(pid_t Pid, rlim_t Soft) {
  rlimit Limit{};
  if (prlimit(Pid, RLIMIT_NOFILE, nullptr, &Limit) != 0) return false;
  Limit.rlim_cur = Soft;
  return prlimit(Pid, RLIMIT_NOFILE, &Limit, nullptr) == 0;
}

// Processor time a process has used, user and system, in clock ticks.
long CpuTicks(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Stat((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::istringstream Fields(Stat.substr(Stat.rfind(')') + 2));
  std::string Field;
  long User = 0, System = 0;
  for (int I = 3; I <= 15 && Fields >> Field; ++I) {
    if (I == 14) User = std::atol(Field.c_str());
    if (I == 15) System = std::atol(Field.c_str());
  }
  return User + System;
}

struct HeadlessVisit {
  DoorDirectory Dir;
  int Port = FreeLoopbackPort();
  DoorProcess Door{Dir, {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port)}};
  RemoteCaller Caller{RemoteCaller::ConnectTcp(Port), true};
  std::string Socket = Dir.Path + "/quorvane/" + DefaultSocketName(1, Door.Pid);
};
}  // namespace

TEST(FaultBinary, MonitorsPastTheCapAreToldSoAndTheCallersSaveWorks) {
  const int Monitors = Count(100, 1000);
  HeadlessVisit V;
  ASSERT_TRUE(V.Caller.WaitFor("(Q)uit. ")) << V.Caller.Seen;
  std::vector<std::unique_ptr<MonitorPeer>> Attached;
  int Refused = 0;
  for (int I = 0; I < Monitors; ++I) {
    auto M = std::make_unique<MonitorPeer>();
    if (M->Attach(V.Socket)) {
      Attached.push_back(std::move(M));
    } else {
      EXPECT_EQ(M->Hello.Kind, GreetingKind::Refused);
      EXPECT_EQ(M->Hello.Reason, TooMany);
      EXPECT_TRUE(M->Closed) << "a refused monitor was left open";
      ++Refused;
    }
  }
  ASSERT_EQ(Attached.size(), static_cast<std::size_t>(MonitorsMax));
  EXPECT_EQ(Refused, Monitors - MonitorsMax);
  for (auto& M : Attached) EXPECT_TRUE(M->WaitForText("(Q)uit.")) << M->Screen();
  // One detaches: the next gets in.
  Attached.front()->Detach();
  // The door may not have seen the detach yet: try again until it has, for a while.
  std::unique_ptr<MonitorPeer> Next;
  const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    Next = std::make_unique<MonitorPeer>();
    if (Next->Attach(V.Socket)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < GiveUp);
  ASSERT_GE(Next->Node, 0) << "no monitor got in after one detached";
  EXPECT_TRUE(Next->WaitForText("(Q)uit."));
  V.Caller.Mark = 0;  // the menu is already there
  EXPECT_TRUE(AddAnEntryAndQuit(V.Caller)) << V.Caller.Seen;
  EXPECT_EQ(V.Door.Wait(15000), 0);
  EXPECT_EQ(V.Dir.Read("Wall.dat"), VisitEntryBytes);
  // Said once, not once a monitor.
  const std::string Errors = V.Dir.Read("door.err");
  const std::string Told = "refused a monitor and any more until one detaches: " + TooMany + "\n";
  EXPECT_NE(Errors.find(Told), std::string::npos) << Errors;
  EXPECT_EQ(Errors.find(Told), Errors.rfind(Told)) << Errors;
  std::printf("%d monitors: %zu attached, %d told there were too many\n", Monitors, Attached.size(), Refused);
}

TEST(FaultBinary, OutOfDescriptorsTheDoorNeitherSpinsNorLosesTheSave) {
  const int Monitors = Count(100, 1000);
  HeadlessVisit V;
  ASSERT_TRUE(V.Caller.WaitFor("(Q)uit. ")) << V.Caller.Seen;
  MonitorPeer Watching;
  ASSERT_TRUE(Watching.Attach(V.Socket));
  // No descriptor left at all: monitors wait in the listener's queue.
  const int Free = LowestFreeDescriptor(V.Door.Pid);
  ASSERT_TRUE(SetDescriptorLimit(V.Door.Pid, static_cast<rlim_t>(Free)));
  MonitorPeer Queued[4];
  for (MonitorPeer& M : Queued) {
    ASSERT_TRUE(M.Connect(V.Socket, 2000));
    std::string Hello = MonitorGreeting();
    AppendFrame(Hello, FrameWatch, {});
    M.SendRaw(Hello);
  }
  const long Before = CpuTicks(V.Door.Pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long Used = CpuTicks(V.Door.Pid) - Before;
  EXPECT_LT(Used, sysconf(_SC_CLK_TCK) / 4) << "the door spun on the queued monitors";
  // A few descriptors, fewer than the door keeps for its files: the queued monitors and
  // every later one are told why, and the save has what it needs.
  ASSERT_TRUE(SetDescriptorLimit(V.Door.Pid, static_cast<rlim_t>(Free + 12)));
  for (MonitorPeer& M : Queued) {
    EXPECT_TRUE(M.WaitUntil([&] { return M.Closed; }, 5000));
    EXPECT_EQ(M.Hello.Reason, ShortOfDescriptors);
  }
  int Refused = 0;
  for (int I = 0; I < Monitors; ++I) {
    MonitorPeer M;
    EXPECT_FALSE(M.Attach(V.Socket));
    Refused += M.Hello.Reason == ShortOfDescriptors;
  }
  EXPECT_EQ(Refused, Monitors);
  V.Caller.Mark = 0;  // the menu is already there
  EXPECT_TRUE(AddAnEntryAndQuit(V.Caller)) << V.Caller.Seen;
  EXPECT_EQ(V.Door.Wait(15000), 0);
  EXPECT_EQ(V.Dir.Read("Wall.dat"), VisitEntryBytes);
  EXPECT_TRUE(Watching.WaitUntil([&] { return Watching.EndCode == 0; }));
  const std::string Errors = V.Dir.Read("door.err");
  EXPECT_NE(Errors.find("cannot take a monitor now: Too many open files"), std::string::npos) << Errors;
  std::printf("no descriptor free: %ld ticks of processor time in a second; then %d monitors refused\n", Used,
              Refused);
}

TEST(FaultBinary, AMonitorPastingMegabytesIsHeldBackNotDropped) {
  const std::size_t Size = static_cast<std::size_t>(Count(Sanitized ? 256 : 2048, 100 * 1024)) << 10;
  HeadlessVisit V;
  ASSERT_TRUE(V.Caller.WaitFor("(Q)uit. ")) << V.Caller.Seen;
  MonitorPeer M;
  ASSERT_TRUE(M.Attach(V.Socket));
  V.Caller.Send("a");
  ASSERT_TRUE(V.Caller.WaitFor("Make your mark!")) << V.Caller.Seen;
  const long Before = PeakKb(V.Door.Pid);
  // A line far longer than the entry holds, typed as fast as the socket takes it,
  // then the rest of the entry.
  std::atomic<bool> Sent{false};
  const int64_t Start = SteadyMs();
  std::thread Paste([&] {
    const std::string Chunk(65535, 'x');
    for (std::size_t Done = 0; Done < Size; Done += Chunk.size()) M.Keys(Chunk.substr(0, std::min(Chunk.size(), Size - Done)));
    M.Keys("\r\r\r\r\ry");
    Sent = true;
  });
  long Peak = Before;
  while (!Sent && !M.Closed) {
    M.Pump(20);
    V.Caller.ReadFor(0);
    Peak = std::max(Peak, PeakKb(V.Door.Pid));
  }
  Paste.join();
  const int64_t Took = SteadyMs() - Start;
  EXPECT_FALSE(M.Closed) << "the monitor was dropped";
  ASSERT_TRUE(V.Caller.WaitFor("(Q)uit. ", 60000)) << V.Caller.Seen.substr(V.Caller.Seen.size() - 300);
  V.Caller.Send("q");
  EXPECT_EQ(V.Door.Wait(15000), 0);
  EXPECT_EQ(V.Dir.Read("Wall.dat"), std::string(GraffitiLineMax, 'x') + "\r\n\r\n\r\n\r\n\r\nJane Q Caller\r\n");
  EXPECT_TRUE(M.WaitUntil([&] { return M.EndCode == 0; }));
  if (!Sanitized) {
    EXPECT_LT(Peak - Before, 8 * 1024) << "kB";
  }
  std::printf("%zu kB of keys from a monitor taken in %lld ms, peak memory %ld kB (%ld kB before)\n", Size >> 10,
              static_cast<long long>(Took), Peak, Before);
}

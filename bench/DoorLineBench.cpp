// SPDX-License-Identifier: MIT
// The whole door serving a caller over loopback TCP, side by side with a minimal door
// (bench/minimal_door.c: one write for the output, a blocking read and a write per
// echoed key) measured in the same run. Each benchmark runs once and reports counters:
//   DoorPageWrites   write system calls for one full wall page (strace)
//   DoorEcho         median time from a key sent to its echo received, 10 runs of 200
//                    keys each, a key to each door in turn, and each door's processor
//                    time per key over those runs and in each run
//   DoorKeyInstructions  instructions per echoed key (callgrind): a visit that types
//                    200 keys into the entry dialogue minus the same visit without them
//   DoorKeySyscalls  system calls per echoed key by name (strace -c), the same visits,
//                    and the minimal door's
//   DoorEchoPty      the same with both doors on a pseudo-terminal as standard I/O
//   DoorIdle         CPU use and wake-ups at the menu over 10 s
//   DoorShowMegabyte a 1 MB title screen shown non-stop, and the same bytes written
//                    to the socket in one call
//   DoorFlood        a caller sending 10 MB while the door draws: memory and an answer
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/MegabyteTitle.h"
#include "support/RemoteCaller.h"

namespace {
const std::string Quit = "(Q)uit. ";
const std::string Rule(78, '\xc4');

std::string MinimalDoorBinary() {
  static const std::string Path = [] {
    const std::string Out = std::string(QUORVANE_BINARY) + "-minimal-door";
    const std::string Cmd = "cc -O2 -o '" + Out + "' '" QUORVANE_SOURCE_DIR "/bench/minimal_door.c'";
    return std::system(Cmd.c_str()) == 0 ? Out : std::string();
  }();
  return Path;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double RealNowSeconds() {
  timespec Ts{};
  clock_gettime(CLOCK_REALTIME, &Ts);
  return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}

// Three entries of five full lines: the fullest page the wall draws.
std::string FullWall() {
  std::string Wall;
  for (int E = 1; E <= 3; ++E) {
    for (int L = 1; L <= 5; ++L) {
      std::string Line = "Entry " + std::to_string(E) + " line " + std::to_string(L) + " ";
      while (Line.size() < 75) Line += static_cast<char>('a' + Line.size() % 26);
      Wall += Line + "\r\n";
    }
    Wall += "Caller Number " + std::to_string(E) + "\r\n";
  }
  return Wall;
}

struct ProcStat {
  double CpuSeconds = 0;
  double WaitSeconds = 0;
  long Switches = 0;
  long PeakKb = 0;
};

ProcStat ReadProc(pid_t Pid) {
  ProcStat S;
  // Time on the processor in nanoseconds: finer than the clock ticks of /proc/PID/stat.
  std::ifstream Sched("/proc/" + std::to_string(Pid) + "/schedstat");
  long long OnCpuNs = 0, WaitNs = 0;  // on the processor, and ready but waiting for it
  Sched >> OnCpuNs >> WaitNs;
  S.WaitSeconds = static_cast<double>(WaitNs) / 1e9;
  S.CpuSeconds = static_cast<double>(OnCpuNs) / 1e9;
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);) {
    auto Value = [&](const char* Key) { return std::stol(Line.substr(std::string(Key).size())); };
    if (Line.starts_with("voluntary_ctxt_switches:")) S.Switches += Value("voluntary_ctxt_switches:");
    if (Line.starts_with("nonvoluntary_ctxt_switches:")) S.Switches += Value("nonvoluntary_ctxt_switches:");
    if (Line.starts_with("VmHWM:")) S.PeakKb = Value("VmHWM:");
  }
  return S;
}

// The door started for a telnet caller on loopback TCP, who has reached the menu.
struct DoorAtMenu {
  DoorDirectory Dir;
  int Port = FreeLoopbackPort();
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;
  bool Ready = false;

  explicit DoorAtMenu(const std::string& Wall, const std::vector<std::string>& Wrapper = {},
                      const std::string& Title = "") {
    Dir.Write("Wall.dat", Wall);
    if (!Title.empty()) Dir.Write("title.ans", Title);
    std::vector<std::string> Command = Wrapper;
    Command.push_back(QUORVANE_BINARY);
    Command.push_back("door.cfg");
    Door = std::make_unique<DoorProcess>(
        Dir, std::vector<std::string>{"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port), "QUORVANE_CONSOLE=none"},
        -1, Command);
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port, 20000), true);
    Ready = Caller->Fd >= 0 && (Title.empty() ? Caller->WaitFor(Quit, 30000) : true);
  }
  void QuitAndWait() {
    Caller->Send("q");
    Caller->WaitForHangUp(20000);
    Door->Wait(20000);
  }
};

// The minimal door, connected, with File as what it writes in one call after the go key.
struct MinimalDoor {
  DoorDirectory Dir;
  int Port = FreeLoopbackPort();
  std::unique_ptr<DoorProcess> Door;
  std::unique_ptr<RemoteCaller> Caller;
  explicit MinimalDoor(const std::string& File, const std::vector<std::string>& Wrapper = {}) {
    Dir.Write("out.bin", File);
    std::vector<std::string> Command = Wrapper;
    Command.insert(Command.end(), {MinimalDoorBinary(), std::to_string(Port), "out.bin"});
    Door = std::make_unique<DoorProcess>(Dir, std::vector<std::string>{}, -1, Command);
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port, 20000), false);
  }
  // Sends the go key and returns the microseconds until Count bytes have arrived.
  int64_t Deliver(std::size_t Count) {
    Caller->Reserve(Count);
    const int64_t Start = NowUs();
    Caller->Send("g");
    while (Caller->Raw.size() < Count)
      if (!Caller->ReadFor(1000)) break;
    return NowUs() - Start;
  }
};

// QUORVANE_BENCH_PROFILER: a command the door showing the megabyte runs under, words
// split at spaces (for example "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg").
std::vector<std::string> ProfilerCommand() {
  std::vector<std::string> Words;
  const char* Value = std::getenv("QUORVANE_BENCH_PROFILER");
  std::string Word;
  for (const char* C = Value != nullptr ? Value : ""; ; ++C) {
    if (*C == ' ' || *C == 0) {
      if (!Word.empty()) Words.push_back(Word);
      Word.clear();
      if (*C == 0) break;
    } else {
      Word += *C;
    }
  }
  return Words;
}

int64_t Median(std::vector<int64_t> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// One key echoed and timed, in microseconds (-1 when no echo came).
int64_t EchoTime(RemoteCaller& Caller, char Key) {
  const std::string Text(1, Key);
  const int64_t Start = NowUs();
  Caller.Send(Text);
  return Caller.WaitFor(Text, 5000) ? NowUs() - Start : -1;
}

// Types Keys one at a time and returns each one's time to echo, in microseconds.
std::vector<int64_t> EchoTimes(RemoteCaller& Caller, int Keys, bool LineEnds) {
  std::vector<int64_t> Times;
  for (int I = 0; I < Keys; ++I) {
    if (LineEnds && I > 0 && I % 70 == 0) {  // the entry's lines hold 75 characters
      Caller.Send("\r");
      Caller.WaitFor("\r\n", 5000);
    }
    const int64_t Time = EchoTime(Caller, static_cast<char>('a' + I % 26));
    if (Time < 0) break;
    Times.push_back(Time);
  }
  return Times;
}

void DoorPageWrites(benchmark::State& State) {
  for (auto _ : State) {
    if (!HaveStrace()) {
      State.SkipWithError("strace is not installed");
      return;
    }
    const std::string Log = "/tmp/quorvane-bench-strace-" + std::to_string(getpid());
    DoorAtMenu D(FullWall(), {"/usr/bin/strace", "-qq", "-ttt", "-e", "trace=write,writev,sendto,sendmsg", "-o", Log});
    if (!D.Ready) {
      State.SkipWithError("the door did not reach its menu");
      return;
    }
    D.Caller->ReadFor(300);
    const double From = RealNowSeconds();
    const std::size_t Before = D.Caller->Raw.size();
    D.Caller->Send("x");  // any other key draws the page again
    D.Caller->WaitFor(Quit, 10000);
    D.Caller->ReadFor(300);
    const double To = RealNowSeconds();
    const std::size_t PageBytes = D.Caller->Raw.size() - Before;
    D.QuitAndWait();

    int Writes = 0;
    std::ifstream In(Log);
    for (std::string Line; std::getline(In, Line);) {
      const double At = std::atof(Line.c_str());
      if (At >= From && At <= To) ++Writes;
    }
    std::remove(Log.c_str());
    State.counters["door_writes"] = Writes;
    State.counters["page_bytes"] = static_cast<double>(PageBytes);
    State.counters["minimal_writes"] = 1;  // by construction: one write of the page
  }
}
BENCHMARK(DoorPageWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ten runs of 200 keys, each run with both doors started, the keys going to one and
// then the other: the processor time of a key swings by half from one second to the
// next on a shared machine, and so both doors meet the same phases. Each run's ratio
// is kept as well as the totals'.
void DoorEcho(benchmark::State& State) {
  constexpr int Runs = 10, Keys = 200;
  for (auto _ : State) {
    std::vector<int64_t> Door, Minimal;
    double DoorCpu = 0, MinimalCpu = 0;  // processor seconds while the keys were typed
    long DoorSwitches = 0, MinimalSwitches = 0;
    std::vector<double> RunRatios;
    for (int Run = 0; Run < Runs; ++Run) {
      DoorAtMenu D(FullWall());
      MinimalDoor M("x");
      if (!D.Ready) {
        State.SkipWithError("the door did not reach its menu");
        return;
      }
      D.Caller->Send("a");
      D.Caller->WaitFor(Rule, 10000);
      D.Caller->ReadFor(200);
      M.Deliver(1);
      const ProcStat DoorBefore = ReadProc(D.Door->Pid), MinimalBefore = ReadProc(M.Door->Pid);
      int Echoed = 0;
      for (int I = 0; I < Keys; ++I) {
        if (I > 0 && I % 70 == 0) {  // the entry's lines hold 75 characters
          D.Caller->Send("\r");
          D.Caller->WaitFor("\r\n", 5000);
        }
        const char Key = static_cast<char>('a' + I % 26);
        const int64_t DoorTime = EchoTime(*D.Caller, Key), MinimalTime = EchoTime(*M.Caller, Key);
        if (DoorTime < 0 || MinimalTime < 0) break;
        Door.push_back(DoorTime);
        Minimal.push_back(MinimalTime);
        ++Echoed;
      }
      const ProcStat DoorAfter = ReadProc(D.Door->Pid), MinimalAfter = ReadProc(M.Door->Pid);
      const double DoorRun = DoorAfter.CpuSeconds - DoorBefore.CpuSeconds;
      const double MinimalRun = MinimalAfter.CpuSeconds - MinimalBefore.CpuSeconds;
      DoorCpu += DoorRun;
      MinimalCpu += MinimalRun;
      DoorSwitches += DoorAfter.Switches - DoorBefore.Switches;
      MinimalSwitches += MinimalAfter.Switches - MinimalBefore.Switches;
      if (Echoed > 0 && MinimalRun > 0) RunRatios.push_back(DoorRun / MinimalRun);
      D.Caller->HangUp();
      D.Door->Wait(5000);
    }
    State.counters["door_keys"] = static_cast<double>(Door.size());
    State.counters["door_median_us"] = static_cast<double>(Median(Door));
    State.counters["minimal_median_us"] = static_cast<double>(Median(Minimal));
    State.counters["difference_us"] = static_cast<double>(Median(Door) - Median(Minimal));
    // The door's keys include two line ends per run, which the minimal door does not see.
    const double Typed = static_cast<double>(std::max<std::size_t>(Door.size(), 1));
    State.counters["door_cpu_us_per_key"] = DoorCpu * 1e6 / Typed;
    State.counters["minimal_cpu_us_per_key"] = MinimalCpu * 1e6 / Typed;
    State.counters["cpu_door_over_minimal"] = MinimalCpu > 0 ? DoorCpu / MinimalCpu : 0;
    std::sort(RunRatios.begin(), RunRatios.end());
    if (!RunRatios.empty()) {
      State.counters["cpu_run_ratio_min"] = RunRatios.front();
      State.counters["cpu_run_ratio_median"] = RunRatios[RunRatios.size() / 2];
      State.counters["cpu_run_ratio_max"] = RunRatios.back();
    }
    // Times each was put to sleep or taken off the processor: one a key is the least.
    State.counters["door_switches_per_key"] = static_cast<double>(DoorSwitches) / Typed;
    State.counters["minimal_switches_per_key"] = static_cast<double>(MinimalSwitches) / Typed;
  }
}
BENCHMARK(DoorEcho)->Iterations(1)->Unit(benchmark::kMillisecond);

bool HaveCallgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// The instructions the door ran in all (callgrind's total), or -1.
long long CallgrindTotal(const std::string& OutFile) {
  std::ifstream In(OutFile);
  for (std::string Line; std::getline(In, Line);)
    if (Line.starts_with("totals:") || Line.starts_with("summary:"))
      return std::atoll(Line.c_str() + Line.find(':') + 1);
  return -1;
}

// One visit for the per-key figures, under Wrapper: to the entry dialogue, Keys keys
// typed one at a time (each waits for its echo) with a line end after every 70th, then
// the caller hangs up. With no keys the same line ends are typed, so the difference is
// the keys alone. False when the visit did not finish.
bool TypedVisit(int Keys, const std::vector<std::string>& Wrapper) {
  DoorAtMenu D(FullWall(), Wrapper);
  if (!D.Ready) return false;
  D.Caller->Send("a");
  D.Caller->WaitFor(Rule, 30000);
  D.Caller->ReadFor(200);
  if (Keys > 0) {
    if (static_cast<int>(EchoTimes(*D.Caller, Keys, true).size()) != Keys) return false;
  } else {
    for (int I = 70; I < 200; I += 70) {
      D.Caller->Send("\r");
      D.Caller->WaitFor("\r\n", 5000);
    }
  }
  D.Caller->HangUp();
  D.Door->Wait(60000);
  return true;
}

// One visit under callgrind: the instructions the door ran in all, or -1.
// With QUORVANE_BENCH_CALLGRIND_DIR set, each visit's profile is kept there as
// keys-N.PAIR.out for callgrind_annotate.
long long VisitInstructions(int Keys, int Pair) {
  const char* Keep = std::getenv("QUORVANE_BENCH_CALLGRIND_DIR");
  const std::string Out = Keep != nullptr ? std::string(Keep) + "/keys-" + std::to_string(Keys) + "." +
                                                std::to_string(Pair) + ".out"
                                          : "/tmp/quorvane-bench-callgrind-" + std::to_string(getpid());
  if (!TypedVisit(Keys, {"/usr/bin/valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=" + Out})) return -1;
  const long long Total = CallgrindTotal(Out);
  if (Keep == nullptr) std::remove(Out.c_str());
  return Total;
}

// The door typed at without pause, so that the second-by-second wake-ups of a waiting
// door fall into either visit alike; the lower of three pairs is the figure.
void DoorKeyInstructions(benchmark::State& State) {
  for (auto _ : State) {
    if (!HaveCallgrind()) {
      State.SkipWithError("valgrind is not installed");
      return;
    }
    constexpr int Keys = 200;
    double Best = 0;
    for (int Pair = 0; Pair < 3; ++Pair) {
      const long long Without = VisitInstructions(0, Pair), With = VisitInstructions(Keys, Pair);
      if (Without < 0 || With < 0) {
        State.SkipWithError("a visit under callgrind did not finish");
        return;
      }
      const double PerKey = static_cast<double>(With - Without) / Keys;
      if (Pair == 0 || PerKey < Best) Best = PerKey;
      State.counters["pair" + std::to_string(Pair + 1) + "_per_key"] = PerKey;
    }
    State.counters["instructions_per_key"] = Best;
  }
}
BENCHMARK(DoorKeyInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// System calls by name (calls, errors) from the summary of strace -c.
struct SyscallCount {
  long Calls = 0;
  long Errors = 0;
};
std::map<std::string, SyscallCount> StraceSummary(const std::string& Log) {
  std::map<std::string, SyscallCount> Counts;
  std::ifstream In(Log);
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream Words(Line);
    std::string Name;
    SyscallCount C;
    if (!(Words >> Name >> C.Calls) || Name == "total") continue;
    Words >> C.Errors;
    Counts[Name] = C;
  }
  std::remove(Log.c_str());
  return Counts;
}

std::vector<std::string> StraceCount(const std::string& Log) {
  return {"/usr/bin/strace", "-f", "-qq", "-c", "-U", "name,calls,errors", "-o", Log};
}

// The system calls of a visit with 200 keys minus those of the same visit without
// them, per key, by name (failed calls, such as a read that finds nothing, apart as
// NAME_failed), and the minimal door's the same way: each key costs it a read and a
// write. The processor time per key over a socket is mostly these calls.
void DoorKeySyscalls(benchmark::State& State) {
  for (auto _ : State) {
    if (!HaveStrace()) {
      State.SkipWithError("strace is not installed");
      return;
    }
    constexpr int Keys = 200;
    const std::string Log = "/tmp/quorvane-bench-syscalls-" + std::to_string(getpid());
    std::map<std::string, SyscallCount> Door[2], Minimal[2];
    for (int Typed = 0; Typed < 2; ++Typed) {
      if (!TypedVisit(Typed * Keys, StraceCount(Log))) {
        State.SkipWithError("a visit under strace did not finish");
        return;
      }
      Door[Typed] = StraceSummary(Log);
      {
        MinimalDoor M("x", StraceCount(Log));
        M.Deliver(1);
        if (static_cast<int>(EchoTimes(*M.Caller, Typed * Keys, false).size()) != Typed * Keys) {
          State.SkipWithError("the minimal door did not echo");
          return;
        }
        M.Caller->HangUp();
        M.Door->Wait(20000);
      }
      Minimal[Typed] = StraceSummary(Log);
    }
    const auto PerKey = [&](std::map<std::string, SyscallCount>* Visits, const std::string& Prefix) {
      double Total = 0;
      for (const auto& [Name, With] : Visits[1]) {
        const SyscallCount Without = Visits[0][Name];
        const double Calls = static_cast<double>(With.Calls - Without.Calls) / Keys;
        const double Errors = static_cast<double>(With.Errors - Without.Errors) / Keys;
        Total += Calls;
        if (Calls >= 0.05) State.counters[Prefix + Name] = Calls;
        if (Errors >= 0.05) State.counters[Prefix + Name + "_failed"] = Errors;
      }
      State.counters[Prefix + "total"] = Total;
      return Total;
    };
    const double DoorTotal = PerKey(Door, "door_"), MinimalTotal = PerKey(Minimal, "minimal_");
    State.counters["door_over_minimal"] = MinimalTotal > 0 ? DoorTotal / MinimalTotal : 0;
  }
}
BENCHMARK(DoorKeySyscalls)->Iterations(1)->Unit(benchmark::kMillisecond);

// A pseudo-terminal in raw mode: the caller holds the master, a door gets the slave
// as its standard input and output.
struct PtyPair {
  int Master = -1;
  int Slave = -1;
  PtyPair() {
    Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(Master);
    unlockpt(Master);
    Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    termios T{};
    tcgetattr(Slave, &T);
    cfmakeraw(&T);
    tcsetattr(Slave, TCSANOW, &T);
  }
};

void DoorEchoPty(benchmark::State& State) {
  for (auto _ : State) {
    std::vector<int64_t> Door, Minimal;
    for (int Run = 0; Run < 5; ++Run) {
      {
        DoorDirectory Dir;
        Dir.Write("Wall.dat", FullWall());
        PtyPair Pty;
        DoorProcess Process(Dir, {"QUORVANE_COM1=stdio", "QUORVANE_CONSOLE=none"}, Pty.Slave);
        close(Pty.Slave);
        RemoteCaller Caller(Pty.Master, false);
        if (!Caller.WaitFor(Quit, 30000)) {
          State.SkipWithError("the door did not reach its menu");
          return;
        }
        Caller.Send("a");
        Caller.WaitFor(Rule, 10000);
        Caller.ReadFor(200);
        const std::vector<int64_t> Times = EchoTimes(Caller, 200, true);
        Door.insert(Door.end(), Times.begin(), Times.end());
        Caller.HangUp();
        Process.Wait(2000);
      }
      DoorDirectory Dir;
      Dir.Write("out.bin", "x");
      PtyPair Pty;
      DoorProcess Process(Dir, {}, Pty.Slave, std::vector<std::string>{MinimalDoorBinary(), "-", "out.bin"});
      close(Pty.Slave);
      RemoteCaller Caller(Pty.Master, false);
      Caller.Send("g");
      Caller.WaitFor("x", 5000);
      const std::vector<int64_t> Times = EchoTimes(Caller, 200, false);
      Minimal.insert(Minimal.end(), Times.begin(), Times.end());
      Caller.HangUp();
      Process.Wait(2000);
    }
    State.counters["door_keys"] = static_cast<double>(Door.size());
    State.counters["door_median_us"] = static_cast<double>(Median(Door));
    State.counters["minimal_median_us"] = static_cast<double>(Median(Minimal));
    State.counters["difference_us"] = static_cast<double>(Median(Door) - Median(Minimal));
  }
}
BENCHMARK(DoorEchoPty)->Iterations(1)->Unit(benchmark::kMillisecond);

void DoorIdle(benchmark::State& State) {
  for (auto _ : State) {
    DoorAtMenu D(FullWall());
    MinimalDoor M("x");
    M.Deliver(1);
    if (!D.Ready) {
      State.SkipWithError("the door did not reach its menu");
      return;
    }
    D.Caller->ReadFor(500);
    const ProcStat DoorBefore = ReadProc(D.Door->Pid), MinimalBefore = ReadProc(M.Door->Pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const ProcStat DoorAfter = ReadProc(D.Door->Pid), MinimalAfter = ReadProc(M.Door->Pid);
    State.counters["door_cpu_percent"] = (DoorAfter.CpuSeconds - DoorBefore.CpuSeconds) / 10 * 100;
    State.counters["door_wakeups_per_s"] = static_cast<double>(DoorAfter.Switches - DoorBefore.Switches) / 10;
    State.counters["minimal_cpu_percent"] = (MinimalAfter.CpuSeconds - MinimalBefore.CpuSeconds) / 10 * 100;
    State.counters["minimal_wakeups_per_s"] =
        static_cast<double>(MinimalAfter.Switches - MinimalBefore.Switches) / 10;
    D.QuitAndWait();
  }
}
BENCHMARK(DoorIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void DoorShowMegabyte(benchmark::State& State) {
  for (auto _ : State) {
    const std::string Title = MegabyteTitle();
    const std::vector<std::string> Wrap = ProfilerCommand();
    DoorAtMenu D(FullWall(), Wrap, Title);
    if (!D.Ready || !D.Caller->WaitFor("<ENTER> to continue", 30000)) {
      State.SkipWithError("the door showed no title");
      return;
    }
    const std::size_t Before = D.Caller->Raw.size();
    D.Caller->Reserve(2 * Title.size());
    const ProcStat CpuBefore = ReadProc(D.Door->Pid);
    const int64_t Start = NowUs();
    D.Caller->Send("N");
    const bool Whole = D.Caller->WaitFor("END-OF-TITLE", 120000);
    const int64_t DoorUs = NowUs() - Start;
    const ProcStat CpuAfter = ReadProc(D.Door->Pid);
    const std::string Sent = D.Caller->Raw.substr(Before);
    D.Caller->HangUp();
    D.Door->Wait(Wrap.empty() ? 0 : 30000);  // a profiler writes its report as the door ends

    MinimalDoor M(Sent);
    const int64_t MinimalUs = M.Deliver(Sent.size());
    const double FileBytes = static_cast<double>(Title.size());
    State.counters["shown_whole"] = Whole ? 1 : 0;
    State.counters["door_MB_per_s"] = FileBytes / static_cast<double>(DoorUs);  // bytes/us = MB/s
    // The door's own processor time: steadier than the wall clock on a shared machine.
    State.counters["door_cpu_ms"] = (CpuAfter.CpuSeconds - CpuBefore.CpuSeconds) * 1000;
    // Time it was ready to run but not running: on a loopback line the kernel tends to
    // run the woken caller on the door's processor.
    State.counters["door_runqueue_ms"] = (CpuAfter.WaitSeconds - CpuBefore.WaitSeconds) * 1000;
    State.counters["wire_bytes"] = static_cast<double>(Sent.size());
    State.counters["minimal_MB_per_s"] = FileBytes / static_cast<double>(MinimalUs);
    State.counters["door_over_minimal_time"] = static_cast<double>(DoorUs) / static_cast<double>(MinimalUs);
  }
}
BENCHMARK(DoorShowMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);

void DoorFlood(benchmark::State& State) {
  for (auto _ : State) {
    DoorAtMenu D(FullWall());
    if (!D.Ready) {
      State.SkipWithError("the door did not reach its menu");
      return;
    }
    const ProcStat Before = ReadProc(D.Door->Pid);
    // Into the entry dialogue: once a line holds 75 characters, more are taken and
    // dropped, so the door reads the flood as fast as it can.
    D.Caller->Send("a");
    D.Caller->WaitFor(Rule, 10000);
    constexpr std::size_t Total = 10u << 20;
    std::atomic<bool> Done{false};
    const int64_t Start = NowUs();
    std::thread Flood([&] {
      const std::string Chunk(65536, 'z');
      for (std::size_t Sent = 0; Sent < Total; Sent += Chunk.size()) D.Caller->Send(Chunk);
      Done = true;
    });
    while (!Done) D.Caller->ReadFor(50);  // the caller keeps reading the door's output
    Flood.join();
    // Still answers: the line end comes once the door has read up to it.
    D.Caller->Send("\r");
    const bool Answered = D.Caller->WaitFor("\r\n", 120000);
    const int64_t FloodUs = NowUs() - Start;
    const ProcStat After = ReadProc(D.Door->Pid);
    D.Caller->Send("\r\r\r\rn");
    D.Caller->WaitFor(Quit, 20000);
    D.QuitAndWait();
    State.counters["answered"] = Answered ? 1 : 0;
    State.counters["seconds_to_answer"] = static_cast<double>(FloodUs) / 1e6;
    State.counters["peak_kb_before"] = static_cast<double>(Before.PeakKb);
    State.counters["peak_kb_after"] = static_cast<double>(After.PeakKb);
  }
}
BENCHMARK(DoorFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

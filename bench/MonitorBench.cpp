// SPDX-License-Identifier: MIT
// A headless door's console served to monitors: what a monitor costs the caller and
// how quickly and cheaply the screen reaches it. Each benchmark runs once and reports
// counters:
//   MonitorEcho      median and 95th-percentile time from a caller's key to its echo,
//                    for a door without a socket, with a socket nobody watches, and
//                    with one monitor attached; and for the last, the time from the key
//                    to the monitor's update (keys 30 ms apart, a fast typist)
//   MonitorEchoAttached  the caller's echo with none, one and two `quorvane --attach`
//                    monitors on pseudo-terminals, the three doors typed into in turn
//                    key by key, and the medians' ratios to the echo with none
//   MonitorIdle      wake-ups per second at the menu, without and with the socket
//   MonitorMegabyte  a 1 MB title shown to the caller with a monitor attached: bytes
//                    and updates the monitor received, and the door's time beside the
//                    same title without a monitor
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/MonitorPeer.h"
#include "bench/MegabyteTitle.h"
#include "support/RemoteCaller.h"

namespace {
const std::string Quit = "(Q)uit. ";
const std::string Rule(78, '\xc4');

int64_t NowUs() { return MonitorPeer::NowUs(); }

int64_t Percentile(std::vector<int64_t> V, int P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[std::min(V.size() - 1, V.size() * static_cast<std::size_t>(P) / 100)];
}

long ContextSwitches(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  long Total = 0;
  for (std::string Line; std::getline(Status, Line);)
    if (Line.find("ctxt_switches:") != std::string::npos) Total += std::stol(Line.substr(Line.find(':') + 1));
  return Total;
}

// The door for a telnet caller, headless, its console socket in the default place
// (Console "none" for a door without one), and the caller at the menu.
struct Door {
  DoorDirectory Dir;
  int Port = FreeLoopbackPort();
  std::string Socket;
  std::unique_ptr<DoorProcess> Process;
  std::unique_ptr<RemoteCaller> Caller;
  bool Ready = false;
  explicit Door(bool WithSocket, const std::string& Title = "") {
    if (!Title.empty()) Dir.Write("title.ans", Title);
    std::vector<std::string> Env = {"QUORVANE_COM1=tcp:127.0.0.1:" + std::to_string(Port)};
    if (!WithSocket) Env.push_back("QUORVANE_CONSOLE=none");
    Process = std::make_unique<DoorProcess>(Dir, Env);
    Socket = Dir.Path + "/quorvane/" + DefaultSocketName(1, Process->Pid);
    Caller = std::make_unique<RemoteCaller>(RemoteCaller::ConnectTcp(Port, 20000), true);
    Ready = Caller->Fd >= 0 && (Title.empty() ? Caller->WaitFor(Quit, 30000) : true);
  }
  ~Door() {
    Caller->HangUp();
    Process->Wait(0);
  }
};

// The caller at the entry dialogue, and the monitor (if any) showing it.
void StartEntry(Door& D, MonitorPeer* M) {
  D.Caller->Send("a");
  D.Caller->WaitFor(Rule, 10000);
  D.Caller->ReadFor(200);
  if (M != nullptr) M->WaitUntil([&] { return M->Shows(Rule); }, 5000);
}

// Key number I of the entry, typed after Gap: its time to the caller's echo and, with a
// monitor, to the monitor's update that shows it. False when either did not come.
bool TypeKey(Door& D, MonitorPeer* M, int I, int GapMs, std::vector<int64_t>& Echo, std::vector<int64_t>& Shown) {
  if (I > 0 && I % 70 == 0) {  // the entry's lines hold 75 characters
    D.Caller->Send("\r");
    D.Caller->WaitFor("\r\n", 5000);
    if (M != nullptr) M->WaitUntil([&] { return M->Column == 1; }, 5000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
  const std::string Key(1, static_cast<char>('a' + I % 26));
  const int Column = M != nullptr ? M->Column : 0;
  const std::size_t Seen = D.Caller->Seen.size();
  const int64_t Start = NowUs();
  D.Caller->Send(Key);
  int64_t EchoAt = 0, ShownAt = M != nullptr ? 0 : 1;
  while ((EchoAt == 0 || ShownAt == 0) && NowUs() - Start < 5'000'000) {
    pollfd Fds[2] = {{D.Caller->Fd, POLLIN, 0}, {M != nullptr ? M->Fd : -1, POLLIN, 0}};
    poll(Fds, 2, 1000);
    if ((Fds[0].revents & POLLIN) != 0) D.Caller->ReadFor(0);
    if ((Fds[1].revents & POLLIN) != 0) M->Pump(0);
    if (EchoAt == 0 && D.Caller->Seen.find(Key, Seen) != std::string::npos) EchoAt = NowUs();
    if (ShownAt == 0 && M->Column != Column) ShownAt = NowUs();
  }
  if (EchoAt == 0 || ShownAt == 0) return false;
  Echo.push_back(EchoAt - Start);
  if (M != nullptr) Shown.push_back(ShownAt - Start);
  return true;
}

// Keys typed into the entry dialogue, Gap apart (TypeKey).
void TypeKeys(Door& D, MonitorPeer* M, int Keys, int GapMs, std::vector<int64_t>& Echo, std::vector<int64_t>& Shown) {
  StartEntry(D, M);
  for (int I = 0; I < Keys; ++I)
    if (!TypeKey(D, M, I, GapMs, Echo, Shown)) break;
}

void MonitorEcho(benchmark::State& State) {
  for (auto _ : State) {
    struct Run {
      const char* Name;
      bool Socket, Monitor;
    };
    const Run Runs[] = {{"none", false, false}, {"socket", true, false}, {"monitor", true, true}};
    for (const Run& R : Runs) {
      Door D(R.Socket);
      if (!D.Ready) {
        State.SkipWithError("the door did not reach its menu");
        return;
      }
      MonitorPeer M;
      if (R.Monitor && !M.Attach(D.Socket)) {
        State.SkipWithError("the monitor could not attach");
        return;
      }
      std::vector<int64_t> Echo, Shown;
      TypeKeys(D, R.Monitor ? &M : nullptr, 200, 30, Echo, Shown);
      const std::string Name = R.Name;
      State.counters[Name + "_keys"] = static_cast<double>(Echo.size());
      State.counters[Name + "_echo_median_us"] = static_cast<double>(Percentile(Echo, 50));
      State.counters[Name + "_echo_p95_us"] = static_cast<double>(Percentile(Echo, 95));
      if (R.Monitor) {
        State.counters["monitor_update_median_us"] = static_cast<double>(Percentile(Shown, 50));
        State.counters["monitor_update_p95_us"] = static_cast<double>(Percentile(Shown, 95));
        State.counters["monitor_update_max_us"] = static_cast<double>(Percentile(Shown, 100));
      }
    }
  }
}
BENCHMARK(MonitorEcho)->Iterations(1)->Unit(benchmark::kMillisecond);

// `quorvane --attach SOCKET` on a pseudo-terminal of 80 by 25, as a sysop runs it; a
// thread reads what it draws, as the sysop's terminal would.
struct AttachedMonitor {
  pid_t Pid = -1;
  int Master = -1;
  std::atomic<bool> Stop{false};
  std::atomic<std::size_t> Drawn{0};
  std::thread Reader;
  explicit AttachedMonitor(const std::string& Socket) {
    winsize Size{};
    Size.ws_row = 25;
    Size.ws_col = 80;
    Pid = forkpty(&Master, nullptr, nullptr, &Size);
    if (Pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(QUORVANE_BINARY, QUORVANE_BINARY, "--attach", Socket.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Reader = std::thread([this] {
      char Buffer[65536];
      while (!Stop) {
        pollfd P{Master, POLLIN, 0};
        if (poll(&P, 1, 50) <= 0) continue;
        const ssize_t N = read(Master, Buffer, sizeof Buffer);
        if (N <= 0) break;
        Drawn += static_cast<std::size_t>(N);
      }
    });
  }
  // True once the monitor has drawn the door's screen.
  bool Showing(int TimeoutMs) const {
    for (int Waited = 0; Waited < TimeoutMs; Waited += 10) {
      if (Drawn > 1000) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~AttachedMonitor() {
    Stop = true;
    if (Reader.joinable()) Reader.join();
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) close(Master);
  }
};

// Rounds of three doors at once, with none, one and two monitors attached, each key
// typed into one and then the next, so that all three meet the machine's slow and fast
// moments alike; the medians are of all rounds' keys.
void MonitorEchoAttached(benchmark::State& State) {
  for (auto _ : State) {
    constexpr int Rounds = 8, Keys = 100;
    std::vector<int64_t> Echo[3];
    for (int Round = 0; Round < Rounds; ++Round) {
      std::unique_ptr<Door> Doors[3];
      std::vector<std::unique_ptr<AttachedMonitor>> Watching;
      for (int Monitors = 0; Monitors < 3; ++Monitors) {
        Doors[Monitors] = std::make_unique<Door>(true);
        if (!Doors[Monitors]->Ready) {
          State.SkipWithError("the door did not reach its menu");
          return;
        }
        for (int M = 0; M < Monitors; ++M) {
          Watching.push_back(std::make_unique<AttachedMonitor>(Doors[Monitors]->Socket));
          if (!Watching.back()->Showing(10000)) {
            State.SkipWithError("a monitor did not attach");
            return;
          }
        }
        StartEntry(*Doors[Monitors], nullptr);
      }
      std::vector<int64_t> Shown;
      for (int I = 0; I < Keys; ++I)
        for (int Monitors = 0; Monitors < 3; ++Monitors)
          if (!TypeKey(*Doors[Monitors], nullptr, I, 30, Echo[Monitors], Shown)) {
            State.SkipWithError("a key was not echoed");
            return;
          }
      // The monitors go before their doors.
      Watching.clear();
    }
    const char* Names[3] = {"none", "one", "two"};
    const double None = static_cast<double>(Percentile(Echo[0], 50));
    for (int M = 0; M < 3; ++M) {
      const std::string Name = Names[M];
      State.counters[Name + "_keys"] = static_cast<double>(Echo[M].size());
      State.counters[Name + "_echo_median_us"] = static_cast<double>(Percentile(Echo[M], 50));
      State.counters[Name + "_echo_p95_us"] = static_cast<double>(Percentile(Echo[M], 95));
      if (M > 0 && None > 0) State.counters[Name + "_over_none"] = static_cast<double>(Percentile(Echo[M], 50)) / None;
    }
  }
}
BENCHMARK(MonitorEchoAttached)->Iterations(1)->Unit(benchmark::kMillisecond);

void MonitorIdle(benchmark::State& State) {
  for (auto _ : State) {
    for (bool Socket : {false, true}) {
      Door D(Socket);
      if (!D.Ready) {
        State.SkipWithError("the door did not reach its menu");
        return;
      }
      D.Caller->ReadFor(500);
      const long Before = ContextSwitches(D.Process->Pid);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      const long After = ContextSwitches(D.Process->Pid);
      State.counters[std::string(Socket ? "socket" : "none") + "_wakeups_per_s"] =
          static_cast<double>(After - Before) / 5;
    }
  }
}
BENCHMARK(MonitorIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void MonitorMegabyte(benchmark::State& State) {
  for (auto _ : State) {
    const std::string Title = MegabyteTitle();
    for (bool Watched : {false, true}) {
      Door D(true, Title);
      if (!D.Ready || !D.Caller->WaitFor("<ENTER> to continue", 30000)) {
        State.SkipWithError("the door showed no title");
        return;
      }
      MonitorPeer M;
      std::atomic<bool> Stop{false};
      std::thread Reader;
      if (Watched) {
        if (!M.Attach(D.Socket) || !M.WaitForText("<ENTER> to continue", 5000)) {
          State.SkipWithError("the monitor could not attach");
          return;
        }
        Reader = std::thread([&] {
          while (!Stop) M.Pump(10);
        });
      }
      D.Caller->Reserve(2 * Title.size());
      const std::size_t BytesBefore = M.Received;
      const int UpdatesBefore = M.Updates;
      const int64_t Start = NowUs();
      D.Caller->Send("N");
      const bool Whole = D.Caller->WaitFor("END-OF-TITLE", 120000);
      const int64_t DoorUs = NowUs() - Start;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last update
      Stop = true;
      if (Reader.joinable()) Reader.join();
      const std::string Name = Watched ? "monitor" : "none";
      State.counters[Name + "_shown_whole"] = Whole ? 1 : 0;
      State.counters[Name + "_door_ms"] = static_cast<double>(DoorUs) / 1000;
      if (Watched) {
        State.counters["monitor_bytes"] = static_cast<double>(M.Received - BytesBefore);
        State.counters["monitor_updates"] = M.Updates - UpdatesBefore;
        State.counters["title_bytes"] = static_cast<double>(Title.size());
        State.counters["monitor_saw_the_end"] = M.Shows("END-OF-TITLE") ? 1 : 0;
      }
    }
  }
}
BENCHMARK(MonitorMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

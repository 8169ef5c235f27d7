// SPDX-License-Identifier: MIT
// A caller on the far end of the door's line, for end-to-end tests and benchmarks: the
// door runs as build/quorvane in a directory of its own; the caller reads the door's
// output (telnet commands taken out when the line speaks telnet), answers the ANSI
// probe and types keys. Header only, so the benchmarks can use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A drop-file directory with DOOR.SYS for COM1 at 38400, the door configuration for it
// and an empty wall.
struct DoorDirectory {
  std::string Path;
  explicit DoorDirectory(int Security = 110) {
    char Pattern[] = "/tmp/quorvane-door-XXXXXX";
    Path = mkdtemp(Pattern);
    std::vector<std::string> DoorSys(38, "0");
    DoorSys[0] = "COM1:";
    DoorSys[1] = "38400";
    DoorSys[3] = "1";
    DoorSys[9] = "Jane Q Caller";
    DoorSys[10] = "Springfield";
    DoorSys[14] = std::to_string(Security);
    DoorSys[18] = "60";
    DoorSys[19] = "GR";
    DoorSys[35] = "Janie";
    std::string Text;
    for (const std::string& Line : DoorSys) Text += Line + "\r\n";
    Write("DOOR.SYS", Text);
    Write("door.cfg", "GAP\r\n" + Path + "\r\n\r\n\r\n0\r\n");
  }
  ~DoorDirectory() { std::system(("rm -rf '" + Path + "'").c_str()); }
  void Write(const std::string& Name, const std::string& Bytes) const {
    std::ofstream(Path + "/" + Name, std::ios::binary) << Bytes;
  }
  std::string Read(const std::string& Name) const {
    std::ifstream In(Path + "/" + Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
};

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort() {
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Len = sizeof A;
  getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
  close(S);
  return ntohs(A.sin_port);
}

// The door as a process: started in Dir with Env added to the environment, its standard
// input and output on StdioFd when that is not -1 (otherwise /dev/null and a log file).
// Command is the program and its arguments (the door itself unless given).
struct DoorProcess {
  pid_t Pid = -1;
  // Passed: descriptors the door is meant to find open (a line named fd:N); it finds no
  // other, as a BBS starts it, whatever the test process has open.
  DoorProcess(const DoorDirectory& Dir, const std::vector<std::string>& Env, int StdioFd = -1,
              std::vector<std::string> Command = {QUORVANE_BINARY, "door.cfg"}, std::vector<int> Passed = {}) {
    Pid = fork();
    if (Pid == 0) {
      if (chdir(Dir.Path.c_str()) != 0) _exit(127);
      const int In = StdioFd >= 0 ? StdioFd : open("/dev/null", O_RDONLY);
      const int Out = StdioFd >= 0 ? StdioFd : open("door.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(In, 0);
      dup2(Out, 1);
      const int Err = open("door.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(Err, 2);
      std::sort(Passed.begin(), Passed.end());
      unsigned First = 3;
      for (const int Fd : Passed) {
        if (Fd < 3) continue;
        if (static_cast<unsigned>(Fd) > First) close_range(First, static_cast<unsigned>(Fd) - 1, 0);
        First = std::max(First, static_cast<unsigned>(Fd) + 1);
      }
      close_range(First, ~0U, 0);
      // Each door's console socket in its own directory, apart from parallel tests.
      setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
      for (const std::string& E : Env) putenv(const_cast<char*>(E.c_str()));
      std::vector<char*> Argv;
      for (std::string& A : Command) Argv.push_back(A.data());
      Argv.push_back(nullptr);
      execv(Argv[0], Argv.data());
      _exit(127);
    }
  }
  // The exit code, or -1 when the door has not ended within TimeoutMs (it is then killed).
  int Wait(int TimeoutMs) {
    const int64_t End = SteadyMs() + TimeoutMs;
    for (;;) {
      int Status = 0;
      if (waitpid(Pid, &Status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
      }
      if (SteadyMs() >= End) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
    return -1;
  }
  ~DoorProcess() {
    if (Pid > 0) Wait(0);
  }
};

struct RemoteCaller {
  int Fd = -1;
  bool Telnet = false;
  std::string Raw;   // every byte that came over the line
  std::string Seen;  // everything the door showed, telnet commands taken out
  std::size_t Probed = 0;
  std::size_t Mark = 0;  // WaitFor looks from here on
  int TelnetState = 0;   // 0 data, 1 after IAC, 2 option byte due, 3 subnegotiation, 4 IAC in it
  unsigned char Command = 0;  // the negotiation whose option byte is due
  std::string Sub;            // the subnegotiation being read
  // Told when the door asks for it (TTYPE); empty: the question goes unanswered.
  std::string TerminalType;
  // Agreed to tell it before the door started (to a BBS): DO TTYPE gets no answer again.
  bool TypeAgreedBefore = false;
  std::string ProbeAnswer = "\x1b[1;1R";  // sent for every cursor-position request; empty: none

  RemoteCaller(int Socket, bool SpeaksTelnet) : Fd(Socket), Telnet(SpeaksTelnet) {}
  ~RemoteCaller() { HangUp(); }

  static int ConnectTcp(int Port, int TimeoutMs = 10000) {
    const int64_t End = SteadyMs() + TimeoutMs;
    for (;;) {
      const int S = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_port = htons(static_cast<uint16_t>(Port));
      A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) {
        int One = 1;
        setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
        return S;
      }
      close(S);
      if (SteadyMs() >= End) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Room for Bytes more of the door's output, so that a long display costs the caller
  // no growing of its copies while the door is being measured.
  void Reserve(std::size_t Bytes) {
    Raw.reserve(Raw.size() + Bytes);
    Seen.reserve(Seen.size() + Bytes);
  }

  void HangUp() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }

  void Send(const std::string& Bytes) const {
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
      if (N <= 0) return;
      Done += static_cast<std::size_t>(N);
    }
  }

  void Take(const char* Data, std::size_t Size) {
    Raw.append(Data, Size);
    if (!Telnet) Seen.append(Data, Size);
    for (std::size_t I = 0; Telnet && I < Size; ++I) {
      // Plain data up to the next IAC in one piece: the caller stays light beside the door.
      if (TelnetState == 0) {
        const void* Iac = std::memchr(Data + I, 0xFF, Size - I);
        const std::size_t End = Iac != nullptr ? static_cast<std::size_t>(static_cast<const char*>(Iac) - Data) : Size;
        Seen.append(Data + I, End - I);
        I = End;
        if (I == Size) break;
      }
      const unsigned char Ch = static_cast<unsigned char>(Data[I]);
      switch (TelnetState) {
        case 0:
          if (Ch == 0xFF)
            TelnetState = 1;
          else
            Seen += static_cast<char>(Ch);
          break;
        case 1:
          if (Ch == 0xFF) {
            Seen += '\xff';
            TelnetState = 0;
          } else if (Ch >= 0xFB && Ch <= 0xFE) {
            Command = Ch;
            TelnetState = 2;
          } else {
            Sub.clear();
            TelnetState = Ch == 0xFA ? 3 : 0;
          }
          break;
        case 2:
          if (Command == 0xFD && Ch == 0x18 && !TerminalType.empty() && !TypeAgreedBefore) Send("\xff\xfb\x18");  // DO TTYPE: WILL
          TelnetState = 0;
          break;
        case 3:
          if (Ch == 0xFF)
            TelnetState = 4;
          else
            Sub += static_cast<char>(Ch);
          break;
        case 4:
          if (Ch == 0xF0 && Sub == "\x18\x01") Send(std::string("\xff\xfa\x18\x00", 4) + TerminalType + "\xff\xf0");  // SEND: IS
          if (Ch != 0xF0) Sub += static_cast<char>(Ch);
          TelnetState = Ch == 0xF0 ? 0 : 3;
          break;
      }
    }
    // The ANSI probe gets a cursor report, as a terminal answers it.
    for (std::size_t At; (At = Seen.find("\x1b[6n", Probed)) != std::string::npos;) {
      Probed = At + 4;
      if (!ProbeAnswer.empty()) Send(ProbeAnswer);
    }
    // Only a request split over two reads starts before the new bytes; a long
    // display must not make every read search it all again.
    if (Seen.size() > Probed + 3) Probed = Seen.size() - 3;
  }

  // Reads what comes for up to WaitMs; false when the door has closed the line.
  bool ReadFor(int WaitMs) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, WaitMs) <= 0) return true;
    char Buffer[65536];
    const ssize_t N = read(Fd, Buffer, sizeof Buffer);
    if (N <= 0) return false;
    Take(Buffer, static_cast<std::size_t>(N));
    return true;
  }

  // Reads until Text has been shown after the mark (the mark then moves past it).
  bool WaitFor(const std::string& Text, int TimeoutMs = 15000) {
    const int64_t End = SteadyMs() + TimeoutMs;
    std::size_t From = Mark;  // searched up to here already, short of a split text
    for (;;) {
      const std::size_t At = Seen.find(Text, From);
      if (At != std::string::npos) {
        Mark = At + Text.size();
        return true;
      }
      if (Seen.size() >= Text.size()) From = std::max(From, Seen.size() - Text.size() + 1);
      const int64_t Left = End - SteadyMs();
      if (Left <= 0 || !ReadFor(static_cast<int>(std::min<int64_t>(Left, 100)))) return Seen.find(Text, Mark) != std::string::npos;
    }
  }

  // Reads until the door closes the line.
  bool WaitForHangUp(int TimeoutMs) {
    const int64_t End = SteadyMs() + TimeoutMs;
    while (SteadyMs() < End)
      if (!ReadFor(100)) return true;
    return false;
  }
};

// A whole visit as the launcher tests make it: the menu, one entry of one line added,
// the page with it, quit; true when the door then hung up. The entry as "Wall.dat"
// holds it is VisitEntryBytes.
inline bool AddAnEntryAndQuit(RemoteCaller& Caller, const std::string& Enter = "\r") {
  if (!Caller.WaitFor("(Q)uit. ")) return false;
  Caller.Send("a");
  if (!Caller.WaitFor("Make your mark!")) return false;
  Caller.Send("Kilroy was here" + Enter);
  if (!Caller.WaitFor("Kilroy was here")) return false;
  for (int I = 0; I < 4; ++I) Caller.Send(Enter);
  if (!Caller.WaitFor("/n)")) return false;
  Caller.Send("y");
  if (!Caller.WaitFor("Quorvane 6.0") || !Caller.WaitFor("Kilroy was here") || !Caller.WaitFor("(Q)uit. "))
    return false;
  Caller.Send("q");
  return Caller.WaitForHangUp(15000);
}
inline const std::string VisitEntryBytes = "Kilroy was here\r\n\r\n\r\n\r\n\r\nJane Q Caller\r\n";

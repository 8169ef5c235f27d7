// SPDX-License-Identifier: MIT
// A monitor of a headless door, speaking the console protocol over its Unix-domain
// socket: keeps the door's screen as the frames describe it and sends keys. Header
// only, so the benchmarks can use it too.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/console/MonitorProtocol.h"
#include "support/RemoteCaller.h"

// The name of a door's console socket in its default directory.
inline std::string DefaultSocketName(int Node, pid_t Pid) {
  return "node" + std::to_string(Node) + "-" + std::to_string(Pid) + ".sock";
}

struct MonitorPeer {
  int Fd = -1;
  std::string In;
  Greeting Hello;
  int Node = -1, Minutes = -1;
  std::string Name;
  std::string Folder;
  std::array<uint8_t, 4000> Cells{};
  int Column = 0, Row = 0;
  uint16_t Shape = 0;
  int Bells = 0;
  int Updates = 0;  // cursor frames: one for every update
  int EndCode = -1;
  bool Closed = false;
  bool ShellBegun = false, ShellEnded = false;
  std::string ShellOutput;  // what the sysop's shell wrote on this monitor's terminal
  std::size_t Received = 0;  // bytes from the door
  std::string Types;  // of the frames, in the order they came
  int64_t LastUpdateUs = 0;

  MonitorPeer() = default;
  MonitorPeer(const MonitorPeer&) = delete;
  MonitorPeer& operator=(const MonitorPeer&) = delete;
  ~MonitorPeer() { Detach(); }

  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Connects, retrying while the door has not made the socket yet.
  bool Connect(const std::string& Path, int TimeoutMs = 10000) {
    const int64_t End = SteadyMs() + TimeoutMs;
    for (;;) {
      Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un A{};
      A.sun_family = AF_UNIX;
      std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
      if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) return true;
      close(Fd);
      Fd = -1;
      if (SteadyMs() >= End) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Connects, greets and asks for the screen; true once the door's greeting and its
  // information have arrived.
  bool Attach(const std::string& Path, bool Watch = true, const std::string& MyGreeting = MonitorGreeting()) {
    if (!Connect(Path)) return false;
    std::string Opening = MyGreeting;
    if (Watch) AppendFrame(Opening, FrameWatch, {});
    SendRaw(Opening);
    return WaitUntil([&] { return Node >= 0 || Closed; }, 5000) && Node >= 0;
  }

  void SendRaw(const std::string& Bytes) const {
    if (Fd >= 0) send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
  }
  void Keys(const std::string& Bytes) const {
    std::string Frame;
    AppendFrame(Frame, FrameKeys, Bytes);
    SendRaw(Frame);
  }
  void Extended(uint8_t Scan) const { Keys(std::string(1, '\0') + static_cast<char>(Scan)); }
  void ShellInput(const std::string& Bytes) const {
    std::string Frame;
    AppendFrame(Frame, FrameShellInput, Bytes);
    SendRaw(Frame);
  }

  void Detach() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }

  void Apply(const Frame& F) {
    const std::string& P = F.Payload;
    switch (F.Type) {
      case FrameInfo:
        Node = static_cast<int>(GetU16(P, 0));
        Minutes = static_cast<int>(GetU16(P, 2));
        Name = P.substr(4);
        break;
      case FrameFolder: Folder = P; break;
      case FrameRows:
        std::memcpy(Cells.data() + (static_cast<uint8_t>(P[0]) - 1) * 160, P.data() + 2, P.size() - 2);
        break;
      case FrameBell: Bells += static_cast<uint8_t>(P[0]); break;
      case FrameCursor:
        Column = static_cast<uint8_t>(P[0]);
        Row = static_cast<uint8_t>(P[1]);
        Shape = static_cast<uint16_t>(GetU16(P, 2));
        ++Updates;
        LastUpdateUs = NowUs();
        break;
      case FrameEnd: EndCode = static_cast<uint8_t>(P[0]); break;
      case FrameShellBegin: ShellBegun = true; break;
      case FrameShellOutput: ShellOutput += P; break;
      case FrameShellEnd: ShellEnded = true; break;
    }
  }

  // Reads and applies what comes within WaitMs; false once the door has closed.
  bool Pump(int WaitMs) {
    if (Fd < 0 || Closed) return false;
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, WaitMs) <= 0) return true;
    char Buffer[65536];
    const ssize_t N = recv(Fd, Buffer, sizeof Buffer, 0);
    if (N <= 0) {
      Closed = true;
      return false;
    }
    Received += static_cast<std::size_t>(N);
    In.append(Buffer, static_cast<std::size_t>(N));
    if (Hello.Kind == GreetingKind::Incomplete) {
      Hello = TakeGreeting(In);
      if (Hello.Kind == GreetingKind::Incomplete) return true;
    }
    for (Frame F; TakeFrame(In, F);) {
      Types += static_cast<char>(F.Type);
      Apply(F);
    }
    return true;
  }

  bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
    const int64_t End = SteadyMs() + TimeoutMs;
    while (!Done()) {
      if (SteadyMs() >= End) return false;
      if (!Pump(20) && !Done()) return false;
    }
    return true;
  }

  // Row 1..25 as code page 437 text, trailing blanks removed.
  std::string Line(int RowNumber) const {
    std::string Text;
    for (int C = 0; C < 80; ++C) Text += static_cast<char>(Cells[static_cast<std::size_t>((RowNumber - 1) * 160 + C * 2)]);
    return Text.substr(0, Text.find_last_not_of(" \0", std::string::npos, 2) + 1);
  }
  bool Shows(const std::string& Text) const {
    for (int R = 1; R <= 25; ++R)
      if (Line(R).find(Text) != std::string::npos) return true;
    return false;
  }
  bool WaitForText(const std::string& Text, int TimeoutMs = 10000) {
    return WaitUntil([&] { return Shows(Text); }, TimeoutMs);
  }
  std::string Screen() const {
    std::string All;
    for (int R = 1; R <= 25; ++R) All += Line(R) + "\n";
    return All;
  }
};

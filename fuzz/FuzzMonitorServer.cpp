// SPDX-License-Identifier: MIT
// The console monitor's protocol as the door reads it, over a real connection to the
// door's socket: a greeting or not, then frames (keys, shell input, sizes, any type,
// any length, cut anywhere) and raw bytes, sent as fast as the socket takes them while
// the door reads keys now and then. The keyboard never holds half an extended key nor
// more than its buffer (a lone 0 at a frame's end pairs with nothing), and what the
// door sends is its greeting then whole frames of the sizes the protocol gives.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Scratch.h"
#include "platform/linux/PollLoop.h"
#include "platform/linux/console/MonitorProtocol.h"
#include "platform/linux/console/MonitorServer.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Service.h"

namespace {
std::string SocketPath;

void StartOnce() {
  if (!SocketPath.empty()) return;
  EnterScratch();
  char Here[4096];
  SocketPath = std::string(getcwd(Here, sizeof Here)) + "/node1.sock";
  setenv("QUORVANE_CONSOLE", ("unix:" + SocketPath).c_str(), 1);
  SetClockBackend(RealClockBackend());
  MonitorServerStart(1, "Fuzz Caller");
  Require(access(SocketPath.c_str(), F_OK) == 0, "the door serves its console");
}

// The door's bytes as a monitor reads them: the greeting, then frames as the protocol
// gives them.
struct DoorOutput {
  std::string Bytes;
  bool Greeted = false;
  void Take(int Fd) {
    char Buffer[65536];
    for (ssize_t N; (N = recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT)) > 0;) Bytes.append(Buffer, static_cast<std::size_t>(N));
    if (!Greeted) {
      const Greeting G = TakeGreeting(Bytes);
      if (G.Kind == GreetingKind::Incomplete) return;
      Require(G.Kind == GreetingKind::Version && G.Version == MonitorProtocolVersion, "the door greets first");
      Greeted = true;
    }
    for (Frame F; TakeFrame(Bytes, F);) {
      const std::string& P = F.Payload;
      if (F.Type == FrameRows) {
        Require(P.size() >= 2, "rows frame has its header");
        const int First = static_cast<uint8_t>(P[0]), Count = static_cast<uint8_t>(P[1]);
        Require(First >= 1 && Count >= 1 && First + Count - 1 <= 25 && P.size() == 2 + Count * 160u, "rows fit the screen");
      } else if (F.Type == FrameCursor) {
        Require(P.size() == 4 && P[0] >= 1 && P[0] <= 80 && P[1] >= 1 && P[1] <= 25, "cursor on the screen");
      } else {
        Require(F.Type == FrameInfo || F.Type == FrameFolder || F.Type == FrameBell || F.Type == FrameEnd ||
                    F.Type == FrameShellBegin || F.Type == FrameShellOutput || F.Type == FrameShellEnd,
                "a frame type of the door's");
      }
    }
  }
};

// The door's pass: callbacks of ready descriptors, then the service hooks.
void DoorPass() {
  PollLook();
  RunServiceHooks();
}

// The door reads keys as a door does, checking that extended keys come whole.
void ReadKeys(int Count) {
  for (int I = 0; I < Count && KeyboardHasKey(); ++I)
    if (KeyboardPopByte() == 0) {
      Require(KeyboardHasKey(), "an extended key is whole in the keyboard buffer");
      KeyboardPopByte();  // its scan code, which may be 0 too
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  StartOnce();
  FuzzedDataProvider In(Data, Size);
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  SocketPath.copy(Address.sun_path, sizeof Address.sun_path - 1);
  Require(connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0, "the monitor connects");
  DoorOutput Door;
  std::string Out;
  if (In.ConsumeBool()) {
    Out = MonitorGreeting();
    AppendFrame(Out, FrameWatch, {});
  }
  while (In.remaining_bytes() > 0) {
    switch (In.ConsumeIntegralInRange(0, 7)) {
      case 0:
      case 1: {
        // Keys in frames of any size: an extended key may sit at a frame's end or across two.
        std::string Keys = In.ConsumeRandomLengthString(In.ConsumeBool() ? 70000 : 40);
        if (Keys.size() > 65535) Keys.resize(65535);
        AppendFrame(Out, FrameKeys, Keys);
        break;
      }
      case 2: {
        const uint8_t Type = In.ConsumeIntegral<uint8_t>();
        AppendFrame(Out, Type, In.ConsumeRandomLengthString(300));
        break;
      }
      case 3:
        Out += In.ConsumeRandomLengthString(100);
        break;
      case 4:
        ReadKeys(In.ConsumeIntegralInRange(1, 64));
        break;
      case 5: {
        // Everything the keyboard holds: never more than its buffer.
        std::size_t Held = 0;
        for (; KeyboardHasKey(); ++Held)
          if (KeyboardPopByte() == 0) {
            Require(KeyboardHasKey(), "an extended key is whole in the keyboard buffer");
            KeyboardPopByte();
            ++Held;
          }
        Require(Held <= KeyboardBufferBytes, "the keyboard holds no more than its buffer");
        break;
      }
      default:
        break;
    }
    // As fast as the socket takes it; what waits, waits, while the door runs on.
    for (int Round = 0; Round < 4 && !Out.empty(); ++Round) {
      const ssize_t N = send(Fd, Out.data(), Out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (N > 0) Out.erase(0, static_cast<std::size_t>(N));
      else if (N < 0 && errno != EAGAIN) Out.clear();  // the door closed the connection
      DoorPass();
      Door.Take(Fd);
      ReadKeys(8);
    }
  }
  close(Fd);
  DoorPass();
  DoorPass();
  KeyboardClear();
  return 0;
}

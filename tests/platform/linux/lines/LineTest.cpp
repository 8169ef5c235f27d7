// SPDX-License-Identifier: MIT
// The caller lines behind the COM ports, each with a real peer: socket pairs, pipes,
// loopback TCP and a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/line/CallerLine.h"
#include "platform/line/LineFilter.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/linux/lines/LineSetting.h"
#include "platform/linux/lines/Lines.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Uart16550.h"
#include "support/LinePeer.h"

namespace {
using namespace std::string_literals;

bool Carrier(const CallerLine& L) { return (L.ModemStatus(L.Ctx) & LineDcd) != 0; }

struct LineTest : ::testing::Test {
  // The door ignores SIGPIPE (the host does it); so do these tests.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

struct SocketPairLine : LineTest {
  int Fds[2] = {-1, -1};
  CallerLine Line;
  void SetUp() override {
    LineTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
    Line = FdLineCreate(Fds[0], Fds[0], FdLineKind::Stream, true);
  }
  void TearDown() override {
    if (Line.Ctx != nullptr) Line.Close(Line.Ctx);
    if (Fds[1] >= 0) close(Fds[1]);
  }
  int Peer() const { return Fds[1]; }
  // Sends while the peer reads nothing, until the line takes no more; what it took.
  std::string SendUntilStalled() {
    std::string Sent;
    for (int I = 0; I < 100000; ++I) {
      const std::string Chunk(1000, static_cast<char>('a' + I % 26));
      const std::size_t N = Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Chunk.data()), Chunk.size());
      Sent.append(Chunk, 0, N);
      if (N == 0) break;
    }
    return Sent;
  }
};

TEST(LineSettingTest, ValuesAndOptions) {
  struct Case {
    const char* Value;
    int Port;
    LineKind Kind;
    const char* Described;
    bool Telnet;
    LineCharset Charset;
    int Irq;
  };
  constexpr LineCharset ByType = LineCharset::ByTerminal, Utf8 = LineCharset::Utf8, Cp437 = LineCharset::Cp437;
  const Case Cases[] = {
      {"", 1, LineKind::Device, "/dev/ttyS0", false, ByType, -1},
      {"", 4, LineKind::Device, "/dev/ttyS3", false, ByType, -1},
      {"/dev/ttyUSB0,irq=5", 2, LineKind::Device, "/dev/ttyUSB0", false, ByType, 5},
      {"stdio", 1, LineKind::Stdio, "stdio", false, ByType, -1},
      {"stdio,telnet,utf8", 1, LineKind::Stdio, "stdio", true, Utf8, -1},
      {"stdio,cp437,telnet,cp437", 1, LineKind::Stdio, "stdio", true, Cp437, -1},
      {"fd:5,telnet", 1, LineKind::Descriptor, "fd:5", true, ByType, -1},
      {"tcp:127.0.0.1:2323", 1, LineKind::Listen, "tcp:127.0.0.1:2323", true, ByType, -1},
      {"tcp:[::1]:23,utf8,irq=10", 3, LineKind::Listen, "tcp:::1:23", true, Utf8, 10},
      {"connect:localhost:5000", 1, LineKind::Connect, "connect:localhost:5000", false, ByType, -1},
      {"connect:localhost:5000,telnet", 1, LineKind::Connect, "connect:localhost:5000", true, ByType, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    const LineSetting S = ParseLineSetting(C.Value, C.Port);
    EXPECT_EQ(S.Error, "");
    EXPECT_EQ(S.Kind, C.Kind);
    EXPECT_EQ(DescribeLineSetting(S), C.Described);
    EXPECT_EQ(S.Telnet, C.Telnet);
    EXPECT_EQ(S.Charset, C.Charset);
    EXPECT_EQ(S.Irq, C.Irq);
  }
  for (const char* Bad : {"ttyS0", "fd:", "fd:x", "tcp:2323", "tcp:host:0", "tcp:host:65536", "connect:host",
                          "stdio,irq=16", "stdio,irq=", "stdio,fast", "stdio,utf8,cp437"}) {
    SCOPED_TRACE(Bad);
    const LineSetting S = ParseLineSetting(Bad, 1);
    EXPECT_NE(S.Error, "");
    // The message about it shows what was typed, not what was understood of it.
    EXPECT_EQ(DescribeLineSetting(S), Bad);
  }
}

TEST_F(SocketPairLine, BytesBothWaysAndCarrierUntilTheCallerHangsUp) {
  EXPECT_TRUE(Carrier(Line));
  EXPECT_TRUE(Line.ModemStatus(Line.Ctx) & LineCts);
  ASSERT_TRUE(LineSend(Line, "Hello\r\n"));
  Line.Flush(Line.Ctx);
  EXPECT_EQ(PeerRead(Peer(), 7), "Hello\r\n");

  // What the caller typed before hanging up still arrives, then the carrier goes.
  PeerWrite(Peer(), "q\xff"s);
  close(Fds[1]);
  Fds[1] = -1;
  PumpLines(50);
  EXPECT_TRUE(Carrier(Line));
  EXPECT_EQ(LineReceive(Line, 2), "q\xff"s);
  EXPECT_FALSE(Carrier(Line));
  // Output to a caller who is gone is taken and dropped, without SIGPIPE or a stall.
  EXPECT_TRUE(LineSend(Line, std::string(200000, 'x'), 100));
  Line.Flush(Line.Ctx);
  EXPECT_FALSE(Carrier(Line));
}

TEST_F(SocketPairLine, ManyTransmitsBecomeFewWrites) {
  const std::string Page = [] {
    std::string P;
    for (int I = 0; P.size() < 3000; ++I) P += "\x1b[1;33mEntry " + std::to_string(I) + " of the wall\r\n";
    return P;
  }();
  for (char Ch : Page) ASSERT_EQ(Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(&Ch), 1), 1u);
  EXPECT_EQ(FdLineGetStats(Line).WriteCalls, 0u);  // nothing is written before the door waits
  Line.Flush(Line.Ctx);
  EXPECT_EQ(FdLineGetStats(Line).WriteCalls, 1u);
  EXPECT_EQ(PeerRead(Peer(), Page.size()), Page);

  // Long output goes out whenever the buffer fills, in writes of its size.
  std::string Big(1 << 20, 0);
  for (std::size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7 + I / 251);
  std::future<std::string> Got = std::async(std::launch::async, [&] { return PeerRead(Peer(), Big.size(), 10000); });
  ASSERT_TRUE(LineSend(Line, Big, 10000));
  Line.Flush(Line.Ctx);
  FdLineDrain(Line, 5000);
  EXPECT_EQ(Got.get(), Big);
  EXPECT_LE(FdLineGetStats(Line).WriteCalls, 1 + 3 * Big.size() / LineTransmitCapacity);
}

TEST_F(SocketPairLine, StalledCallerHoldsOutputBackAndResumes) {
  // The peer reads nothing: the kernel fills, then the line reads as busy.
  const std::string Sent = SendUntilStalled();
  ASSERT_EQ(Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>("z"), 1), 0u) << "never stalled";
  EXPECT_LE(Sent.size(), 8u << 20);
  EXPECT_TRUE(Carrier(Line));

  std::future<std::string> Got = std::async(std::launch::async, [&] { return PeerRead(Peer(), Sent.size() + 5, 10000); });
  ASSERT_TRUE(LineSend(Line, "tail.", 10000));  // taken again once the caller reads
  Line.Flush(Line.Ctx);
  FdLineDrain(Line, 5000);
  EXPECT_EQ(Got.get(), Sent + "tail.");
}

// What the kernel would not take goes on from the door's waits alone once the caller
// reads again: the line watches for room while it holds output.
TEST_F(SocketPairLine, HeldOutputGoesOnFromTheWaitsAlone) {
  const std::string Sent = SendUntilStalled();
  Line.Flush(Line.Ctx);
  ASSERT_GT(FdLineGetStats(Line).Pending, 0u);
  std::future<std::string> Got = std::async(std::launch::async, [&] { return PeerRead(Peer(), Sent.size(), 10000); });
  for (int I = 0; I < 1000 && FdLineGetStats(Line).Pending > 0; ++I) PumpLines(10);
  EXPECT_EQ(FdLineGetStats(Line).Pending, 0u);
  EXPECT_EQ(Got.get(), Sent);
}

// The caller types a key and reads what the kernel holds of the door's held output:
// one wait finds both, takes the key and hands on more of the output.
TEST_F(SocketPairLine, AKeyAndRoomForHeldOutputInTheSameWait) {
  const std::string Sent = SendUntilStalled();
  Line.Flush(Line.Ctx);
  const FdLineStats Held = FdLineGetStats(Line);
  ASSERT_GT(Held.Pending, 0u);
  PeerWrite(Peer(), "k");
  std::string Got = PeerReadQuiet(Peer(), 50);
  PumpLines(1);
  const FdLineStats After = FdLineGetStats(Line);
  EXPECT_EQ(After.Received, 1u);
  EXPECT_GT(After.WriteCalls, Held.WriteCalls);
  EXPECT_LT(After.Pending, Held.Pending);
  std::future<std::string> Rest =
      std::async(std::launch::async, [&] { return PeerRead(Peer(), Sent.size() - Got.size(), 10000); });
  for (int I = 0; I < 1000 && FdLineGetStats(Line).Pending > 0; ++I) PumpLines(10);
  EXPECT_EQ(Got + Rest.get(), Sent);
  EXPECT_EQ(LineReceive(Line, 1), "k");
}

// A key and its echo are a byte each and take a short way through the line; the byte
// that fills the output, the byte that empties a full input and the last byte of a
// caller who has gone still do what any send or read does there.
TEST_F(SocketPairLine, OneByteAtTheEdgesOfTheBuffers) {
  // The byte that fills the output hands it to the kernel at once.
  std::future<std::string> Got =
      std::async(std::launch::async, [&] { return PeerRead(Peer(), LineTransmitCapacity, 10000); });
  for (std::size_t I = 0; I < LineTransmitCapacity; ++I)
    ASSERT_EQ(Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>("e"), 1), 1u);
  EXPECT_GE(FdLineGetStats(Line).WriteCalls, 1u);
  FdLineDrain(Line, 5000);
  EXPECT_EQ(Got.get(), std::string(LineTransmitCapacity, 'e'));

  // Read out of a full input to the last byte, the line listens to the caller again.
  const std::string Flood(LineReceiveCapacity + 100, 'f');
  PeerWrite(Peer(), Flood);
  for (int I = 0; I < 100 && FdLineGetStats(Line).Received < LineReceiveCapacity; ++I) PumpLines(10);
  ASSERT_EQ(FdLineGetStats(Line).Received, LineReceiveCapacity);
  EXPECT_EQ(LineReceive(Line, LineReceiveCapacity - 1).size(), LineReceiveCapacity - 1);
  EXPECT_EQ(LineReceive(Line, 1), "f");
  EXPECT_EQ(LineReceive(Line, 100, 2000).size(), 100u);
}

// The UART keeps the carrier it last saw until the line announces a change: a caller
// who typed past the UART's FIFO and hung up is there until the last byte is read,
// then gone.
TEST_F(LineTest, TheCarrierGoesWithTheLastByteOfACallerWhoHasGone) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
  CallerLine Line = FdLineCreate(Fds[0], Fds[0], FdLineKind::Stream, true);
  AttachCallerLine(1, Line);
  PortOut(Com1Base + UartFcr, FcrEnable);
  const std::string Typed(UartFifoDepth + 1, 'k');
  PeerWrite(Fds[1], Typed);
  close(Fds[1]);
  PumpLines(50);
  EXPECT_NE(PortIn(Com1Base + UartMsr) & MsrDcd, 0);  // the last byte still waits
  std::string Read;
  for (int I = 0; I < 100 && Read.size() < Typed.size(); ++I)
    if (PortIn(Com1Base + UartLsr) & LsrDataReady) Read += static_cast<char>(PortIn(Com1Base + UartRbr));
  EXPECT_EQ(Read, Typed);
  EXPECT_EQ(PortIn(Com1Base + UartMsr) & MsrDcd, 0);
  DetachCallerLine(1);
  Line.Close(Line.Ctx);
}

TEST_F(SocketPairLine, FloodingCallerIsHeldBackWithBoundedMemory) {
  constexpr std::size_t Total = 10u << 20;
  std::thread Flood([&] {
    std::string Chunk(65536, 0);
    for (std::size_t Done = 0; Done < Total; Done += Chunk.size()) {
      for (std::size_t I = 0; I < Chunk.size(); ++I) Chunk[I] = static_cast<char>((Done + I) % 253);
      PeerWrite(Peer(), Chunk);
    }
  });
  // The door is busy and takes nothing: the line stops reading once its buffer is full
  // and sleeps instead of spinning on a descriptor it cannot serve.
  PumpLines(200);
  const FdLineStats Full = FdLineGetStats(Line);
  EXPECT_EQ(Full.Received, LineReceiveCapacity);
  const auto Start = std::chrono::steady_clock::now();
  PumpLines(100);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(90));
  EXPECT_EQ(FdLineGetStats(Line).ReadCalls, Full.ReadCalls);

  // Taking the bytes resumes reading; every byte arrives, in order.
  std::size_t Got = 0;
  bool InOrder = true;
  while (Got < Total) {
    uint8_t Buffer[16];  // as much as a UART FIFO takes at a time
    const std::size_t N = Line.Receive(Line.Ctx, Buffer, sizeof Buffer);
    if (N == 0) {
      PumpLines(10);
      continue;
    }
    for (std::size_t I = 0; I < N; ++I) InOrder &= Buffer[I] == (Got + I) % 253;
    Got += N;
    ASSERT_LE(FdLineGetStats(Line).Received, LineReceiveCapacity);
  }
  Flood.join();
  EXPECT_TRUE(InOrder);
  EXPECT_EQ(Got, Total);
}

TEST_F(LineTest, PipesEndTheCarrierOnEndOfFileOrALostReader) {
  struct Case {
    const char* Name;
    bool CloseInput;  // else close the reader of the output
  };
  for (const Case C : {Case{"end of input", true}, Case{"output reader gone", false}}) {
    SCOPED_TRACE(C.Name);
    int In[2], Out[2];
    ASSERT_EQ(pipe(In), 0);
    ASSERT_EQ(pipe(Out), 0);
    CallerLine Line = FdLineCreate(In[0], Out[1], FdLineKind::Stream, true);
    PeerWrite(In[1], "k");
    EXPECT_EQ(LineReceive(Line, 1), "k");
    ASSERT_TRUE(LineSend(Line, "page"));
    Line.Flush(Line.Ctx);
    EXPECT_EQ(PeerRead(Out[0], 4), "page");
    EXPECT_TRUE(Carrier(Line));
    close(C.CloseInput ? In[1] : Out[0]);
    PumpLines(50);
    EXPECT_FALSE(Carrier(Line));
    // The door still says goodbye without stalling or dying of SIGPIPE.
    EXPECT_TRUE(LineSend(Line, "Loss of Carrier Detected!", 100));
    Line.Flush(Line.Ctx);
    Line.Close(Line.Ctx);
    close(C.CloseInput ? Out[0] : In[1]);
  }
}

TEST_F(LineTest, HangUpSignalDropsTheCarrier) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
  CallerLine Line = FdLineCreate(Fds[0], Fds[0], FdLineKind::Stream, true);
  EXPECT_TRUE(Carrier(Line));
  CallerLinesHangUp();
  EXPECT_FALSE(Carrier(Line));
  EXPECT_TRUE(Line.ModemStatus(Line.Ctx) & LineCts);
  Line.Close(Line.Ctx);
  close(Fds[1]);
}

// The UART keeps a line's modem status until the line announces a change, so every way
// a connection's carrier goes must reach the MSR read that follows it.
TEST_F(LineTest, TheUartSeesEveryWayTheCarrierGoes) {
  struct Case {
    const char* Name;
    void (*Lose)(int Door[2], int Caller[2], const CallerLine& Line);
    const char* Typed = "";  // what the caller sent before going
    // Announced from a signal handler: seen from the next service pass on, which the
    // counting entry points (the driver's STI after each byte) reach within ServicePeriodCalls.
    bool BySignal = false;
  };
  const Case Cases[] = {
      {"caller hangs up", [](int*, int Caller[2], const CallerLine&) {
         close(Caller[1]);
         Caller[1] = -1;
         PumpLines(50);
       }},
      {"typed, then hung up", [](int*, int Caller[2], const CallerLine&) {
         PeerWrite(Caller[1], "q");
         close(Caller[1]);
         Caller[1] = -1;
         PumpLines(50);
       }, "q"},
      {"reader of the output gone while sending", [](int*, int Caller[2], const CallerLine& Line) {
         close(Caller[0]);
         Caller[0] = -1;
         LineSend(Line, "page", 100);
         Line.Flush(Line.Ctx);
       }},
      {"hang-up signal (last: it stays)", [](int*, int*, const CallerLine&) { CallerLinesHangUp(); }, "", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Door[2], Caller[2];  // Door[0] the door reads, Caller[0] the caller reads
    ASSERT_EQ(pipe(Door), 0);
    ASSERT_EQ(pipe(Caller), 0);
    std::swap(Door[1], Caller[1]);  // Door = {door reads, door writes}, Caller = {caller reads, caller writes}
    CallerLine Line = FdLineCreate(Door[0], Door[1], FdLineKind::Stream, true);
    AttachCallerLine(1, Line);
    EXPECT_NE(PortIn(Com1Base + UartMsr) & MsrDcd, 0);
    EXPECT_NE(PortIn(Com1Base + UartMsr) & MsrDcd, 0);
    C.Lose(Door, Caller, Line);
    uint8_t Msr = PortIn(Com1Base + UartMsr);
    for (int I = 0; C.BySignal && I < ServicePeriodCalls && (Msr & MsrDcd) != 0; ++I) {
      EnableInterrupts();
      Msr = PortIn(Com1Base + UartMsr);
    }
    EXPECT_EQ(Msr & MsrDcd, 0);
    EXPECT_NE(Msr & MsrCts, 0);  // the last messages do not stall
    // The carrier went once the last bytes were in the UART: none is lost.
    for (const char* T = C.Typed; *T != 0; ++T) EXPECT_EQ(PortIn(Com1Base + UartRbr), static_cast<uint8_t>(*T));
    DetachCallerLine(1);
    Line.Close(Line.Ctx);
    for (int Fd : Caller)
      if (Fd >= 0) close(Fd);
  }
}

TEST_F(LineTest, InheritedDescriptorIsGivenBackOpenAndBlocking) {
  int Fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
  LineSetting S = ParseLineSetting("fd:" + std::to_string(Fds[0]), 1);
  CallerLine Line, Base;
  std::string Error;
  ASSERT_TRUE(OpenLine(S, Line, Base, Error)) << Error;
  EXPECT_TRUE(fcntl(Fds[0], F_GETFL) & O_NONBLOCK);
  PeerWrite(Fds[1], "x");
  EXPECT_EQ(LineReceive(Line, 1), "x");
  ASSERT_TRUE(LineSend(Line, "y"));
  Line.Close(Line.Ctx);  // the last output goes out at close
  EXPECT_EQ(PeerRead(Fds[1], 1), "y");
  EXPECT_FALSE(fcntl(Fds[0], F_GETFL) & O_NONBLOCK);
  close(Fds[0]);
  close(Fds[1]);
}

TEST_F(LineTest, LinesThatCannotBeOpenedSayWhy) {
  struct Case {
    const char* Value;
    const char* Reason;
  };
  const int Free = FreeTcpPort();
  const std::string Refused = "connect:127.0.0.1:" + std::to_string(Free);
  const Case Cases[] = {
      {"/nonexistent/ttyS9", "No such file or directory"},
      {"/dev/null", "not a serial device"},
      {"fd:987", "not an open descriptor"},
      {Refused.c_str(), "Connection refused"},
      {"stdio,bogus", "unknown option"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    CallerLine Line, Base;
    std::string Error;
    EXPECT_FALSE(OpenLine(ParseLineSetting(C.Value, 1), Line, Base, Error));
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
  }
}

// The telnet commands the door sends first: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
const std::string Offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
// DO TTYPE, asked on a telnet line whose character set is left to the terminal.
const std::string AskType = "\xff\xfd\x18"s;

TEST_F(LineTest, TcpListenerTakesOneTelnetCaller) {
  const int Port = FreeTcpPort();
  std::future<int> Client = std::async(std::launch::async, [Port] { return ConnectLoopback(Port); });
  CallerLine Line, Base;
  std::string Error;
  ASSERT_TRUE(OpenLine(ParseLineSetting("tcp:127.0.0.1:" + std::to_string(Port), 1), Line, Base, Error)) << Error;
  const int Peer = Client.get();
  ASSERT_GE(Peer, 0);

  Line.Flush(Line.Ctx);
  // The terminal type is asked for as well, since no character set is forced.
  EXPECT_EQ(PeerRead(Peer, Offer.size() + 3), Offer + AskType);
  // The caller agrees to everything but the terminal type (no answers may follow: the
  // door asked), and types with commands and telnet line ends in between.
  PeerWrite(Peer, "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s);
  PeerWrite(Peer, "a\r\0b\r\nc\xff\xf1\xff\xff" "d\r"s);
  PeerWrite(Peer, "\ne"s);  // a CR LF cut between two reads
  EXPECT_EQ(LineReceive(Line, 9), "a\rb\rc\xff" "d\r"s + "e");
  EXPECT_TRUE(Carrier(Line));

  ASSERT_TRUE(LineSend(Line, "\xffX\r\n"s));
  // An IAC after plain bytes, and two in a row, are doubled as well.
  ASSERT_TRUE(LineSend(Line, "ab\xff\xff" "c"s));
  Line.Flush(Line.Ctx);
  // Typed with DO TTYPE unanswered: the type is asked for once, ahead of the output.
  EXPECT_EQ(PeerReadQuiet(Peer), "\xff\xfa\x18\x01\xff\xf0\xff\xffX\r\nab\xff\xff\xff\xff" "c"s);

  close(Peer);
  LineReceive(Line, 1, 200);
  EXPECT_FALSE(Carrier(Line));
  Line.Close(Line.Ctx);
}

TEST_F(LineTest, ConnectIsRawUnlessAskedForTelnet) {
  for (const bool Telnet : {false, true}) {
    SCOPED_TRACE(Telnet ? "telnet" : "raw");
    int Port = 0;
    const int Listener = ListenLoopback(Port);
    CallerLine Line, Base;
    std::string Error;
    const std::string Value = "connect:127.0.0.1:" + std::to_string(Port) + (Telnet ? ",telnet" : "");
    ASSERT_TRUE(OpenLine(ParseLineSetting(Value, 1), Line, Base, Error)) << Error;
    const int Peer = accept(Listener, nullptr, nullptr);
    ASSERT_GE(Peer, 0);
    ASSERT_TRUE(LineSend(Line, "\xff" "A"s));
    Line.Flush(Line.Ctx);
    EXPECT_EQ(PeerReadQuiet(Peer), Telnet ? Offer + AskType + "\xff\xff" "A" : "\xff" "A"s);
    PeerWrite(Peer, "\xff\xff\r\n"s);
    EXPECT_EQ(LineReceive(Line, 3, 300), Telnet ? "\xff\r"s : "\xff\xff\r"s);
    Line.Close(Line.Ctx);
    close(Peer);
    close(Listener);
  }
}

TEST_F(LineTest, SerialDeviceTakesSpeedAndFormatAndLeavesDtrUp) {
  int Master = -1, Slave = -1;
  char Name[128];
  ASSERT_EQ(openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
  CallerLine Line, Base;
  std::string Error;
  ASSERT_TRUE(OpenLine(ParseLineSetting(Name, 1), Line, Base, Error)) << Error;
  Line.SetModemControl(Line.Ctx, true, true);

  // A pseudo-terminal always keeps 8 bits without parity (the kernel forces CS8 and
  // clears PARENB); speed, stop bits and the parity sense show.
  struct Case {
    uint16_t Divisor;
    uint8_t Lcr;
    speed_t Speed;
    bool TwoStops, Odd;
  };
  const Case Cases[] = {
      {3, 0x03, B38400, false, false},   // the door's 8N1 at 38400
      {48, 0x1A, B2400, false, false},   // 7E1
      {12, 0x0F, B9600, true, true},     // 8O2
      {1, 0x87, B115200, true, false},   // divisor latch bit set: same format
      {5, 0x03, B19200, false, false},   // 23040 bps: the nearest standard rate
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Divisor);
    Line.SetLineFormat(Line.Ctx, C.Divisor, C.Lcr);
    termios T{};
    ASSERT_EQ(tcgetattr(Slave, &T), 0);
    EXPECT_EQ(cfgetospeed(&T), C.Speed);
    EXPECT_EQ((T.c_cflag & CSTOPB) != 0, C.TwoStops);
    EXPECT_EQ((T.c_cflag & PARODD) != 0, C.Odd);
    EXPECT_FALSE(T.c_cflag & HUPCL);  // closing the device keeps DTR up
    EXPECT_TRUE(T.c_cflag & CLOCAL);
    EXPECT_FALSE(T.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(T.c_oflag & OPOST);
  }

  // Raw: no signal, no flow control, no CR mapping by the kernel (the door's own XON
  // and XOFF are acted on above the descriptor line).
  PeerWrite(Master, "\x03\x11\r");
  EXPECT_EQ(LineReceive(Base, 3), "\x03\x11\r");
  ASSERT_TRUE(LineSend(Line, "\r\n\xb0"));
  Line.Flush(Line.Ctx);
  EXPECT_EQ(PeerRead(Master, 3), "\r\n\xb0");
  EXPECT_TRUE(Carrier(Line));

  // A terminal that goes away (the modem hung up) ends the carrier.
  close(Master);
  LineReceive(Line, 1, 200);
  EXPECT_FALSE(Carrier(Line));
  Line.Close(Line.Ctx);
  close(Slave);
}

TEST_F(LineTest, StdioTerminalIsRawWhileTheDoorRunsAndRestoredAfter) {
  int Master = -1, Slave = -1;
  ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
  termios Before{};
  tcgetattr(Slave, &Before);
  ASSERT_TRUE(Before.c_lflag & ICANON);
  CallerLine Line = FdLineCreate(Slave, Slave, FdLineKind::Stream, false);
  termios During{};
  tcgetattr(Slave, &During);
  EXPECT_FALSE(During.c_lflag & (ICANON | ECHO));
  PeerWrite(Master, "y");
  EXPECT_EQ(LineReceive(Line, 1), "y");
  EXPECT_TRUE(Carrier(Line));  // a terminal without modem lines: carrier while open
  Line.Close(Line.Ctx);
  termios After{};
  tcgetattr(Slave, &After);
  EXPECT_TRUE(After.c_lflag & ICANON);
  EXPECT_FALSE(fcntl(Slave, F_GETFL) & O_NONBLOCK);
  close(Master);
  close(Slave);
}
}  // namespace

namespace {
TEST_F(SocketPairLine, Utf8CallerSeesGlyphsAndTypesCodePage437) {
  CallerLine Utf8 = Utf8LineWrap(Line);
  Line = CallerLine{};  // closed through the filter
  // Box drawing, shades and accents go out as UTF-8; ANSI and control bytes as they are.
  ASSERT_TRUE(LineSend(Utf8, "\xc9\xcd\xbb\x1b[1;33m\xb0\x82\x01\x07\r\n\x7f"s));
  Utf8.Flush(Utf8.Ctx);
  EXPECT_EQ(PeerReadQuiet(Peer()), "╔═╗\x1b[1;33m░é\x01\x07\r\n\x7f"s);

  // Input: characters the code page has arrive as their byte, even cut between reads;
  // the euro sign and broken sequences are dropped.
  PeerWrite(Peer(), "aé€");
  PeerWrite(Peer(), "\xe2\x96");  // the first two bytes of ░ ...
  EXPECT_EQ(LineReceive(Utf8, 2), "a\x82");
  PeerWrite(Peer(), "\x91" "b\xc3(\x80\xc0\xafz\r");  // ... its last; then junk
  EXPECT_EQ(LineReceive(Utf8, 5), "\xb0" "b(z\r"s);
  EXPECT_TRUE(Carrier(Utf8));
  Utf8.Close(Utf8.Ctx);
}

// A UTF-8 caller behind a BBS that converts only the door's output: each whole sequence
// is the one character it encodes, even cut between reads; code page 437 bytes, lead
// bytes that start no sequence and characters the code page lacks are as they were.
TEST_F(SocketPairLine, Cp437CallerTypingUtf8GetsOneCharacter) {
  CallerLine Cp437 = Cp437LineWrap(Line);
  Line = CallerLine{};  // closed through the filter
  ASSERT_TRUE(LineSend(Cp437, "\xc9\xcd\x82"s));
  Cp437.Flush(Cp437.Ctx);
  EXPECT_EQ(PeerReadQuiet(Peer()), "\xc9\xcd\x82"s);  // output untouched
  struct Case {
    std::vector<std::string> Reads;
    std::string Keys;
  };
  const Case Cases[] = {
      {{"caf\xc3\xa9\x08"}, "caf\x82\x08"},                // é, then one Backspace
      {{"\xe2\x96", "\x91!"}, "\xb0!"},                      // ░ cut between reads
      {{"\x82\x84\xb0"}, "\x82\x84\xb0"},                  // code page 437 letters and shades
      {{"\xc3(\xcd\r"}, "\xc3(\xcd\r"},                    // lead bytes that start nothing
      {{"\xe2\x82\xac-\xc0\xaf\r"}, "-\xc0\xaf\r"},        // the euro dropped; an overlong form kept
  };
  for (const Case& C : Cases) {
    std::string Got;
    for (std::size_t I = 0; I < C.Reads.size(); ++I) {
      PeerWrite(Peer(), C.Reads[I]);
      // Before the last read, what has arrived so far; then the rest.
      Got += I + 1 < C.Reads.size() ? LineReceive(Cp437, 64, 100) : LineReceive(Cp437, C.Keys.size() - Got.size());
    }
    EXPECT_EQ(Got, C.Keys) << C.Reads[0];
  }
  Cp437.Close(Cp437.Ctx);
}

// A sequence that turns out to be none gives back the bytes it held with the byte that
// ended it: a reader that asks for one byte at a time still gets one, and every byte.
TEST_F(SocketPairLine, Cp437LineNeverAnswersMoreThanAskedFor) {
  CallerLine Cp437 = Cp437LineWrap(Line);
  Line = CallerLine{};
  const std::string Typed = "\xe2\x96(\xf0\x9f\x98Z\xc3\xc3\xa9!"s;
  PeerWrite(Peer(), Typed);
  std::string Got;
  uint8_t Guard[8];
  const std::string Keys = "\xe2\x96(\xf0\x9f\x98Z\xc3\x82!"s;
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (Got.size() < Keys.size() && std::chrono::steady_clock::now() < End) {
    std::fill(std::begin(Guard), std::end(Guard), 0xEE);
    const std::size_t N = Cp437.Receive(Cp437.Ctx, Guard, 1);
    ASSERT_LE(N, 1u) << "after " << Got.size() << " bytes";
    EXPECT_EQ(Guard[1], 0xEE) << "wrote past the room it was given";
    Got.append(reinterpret_cast<const char*>(Guard), N);
    if (N == 0) PumpLines(10);
  }
  EXPECT_EQ(Got, Keys);
  Cp437.Close(Cp437.Ctx);
}

TEST_F(SocketPairLine, TelnetUnderUtf8EscapesTheEncodedBytes) {
  // A UTF-8 caller over telnet: the glyph ÿ (0x98) is C3 BF, never an IAC; a raw 0xFF
  // byte from the door is U+00A0 (a no-break space) on the wire.
  CallerLine Both = Utf8LineWrap(TelnetLineWrap(Line));
  Line = CallerLine{};
  ASSERT_TRUE(LineSend(Both, "\x98\xff"s));
  Both.Flush(Both.Ctx);
  EXPECT_EQ(PeerReadQuiet(Peer()), Offer + "ÿ\xc2\xa0"s);
  // Line ends are the Enter filter's business, which every opened line has.
  PeerWrite(Peer(), "\xff\xfd\x01é\r\n"s);
  EXPECT_EQ(LineReceive(Both, 3), "\x82\r\n"s);
  Both.Close(Both.Ctx);
}
}  // namespace

namespace {
TEST(TerminalTypeTest, UnicodeTerminalsAndTheRest) {
  for (const char* Type : {"xterm", "xterm-256color", "XTERM", "xterm-kitty", "screen.xterm-256color", "tmux-256color",
                           "rxvt-unicode-256color", "linux", "putty", "st-256color", "alacritty", "foot"}) {
    EXPECT_TRUE(TerminalSpeaksUtf8(Type)) << Type;
  }
  for (const char* Type : {"ansi", "ANSI", "ansi-bbs", "syncterm", "cterm", "pcansi", "vt100", "dumb", "", "xtermish",
                           "stterm-ish", "s"}) {
    EXPECT_FALSE(TerminalSpeaksUtf8(Type)) << Type;
  }
}

// The terminal type asked at the start of a telnet line decides the character set of
// what follows: the rule's line bytes, box corners and what the caller types.
TEST_F(SocketPairLine, TerminalTypeChoosesTheCharacterSet) {
  const std::string Will = "\xff\xfb\x18"s, Wont = "\xff\xfc\x18"s, Send = "\xff\xfa\x18\x01\xff\xf0"s;
  const auto Is = [](const std::string& Name) { return "\xff\xfa\x18\x00"s + Name + "\xff\xf0"s; };
  struct Case {
    const char* Name;
    std::string Agrees;  // the answer to DO TTYPE
    std::string Answer;  // the answer to SEND, when asked
    std::string Shown;   // what "\xc4\xc4\xbb" reaches the terminal as
    std::string Typed;   // what "é" arrives as (a whole UTF-8 sequence is one character on either)
  } const Cases[] = {
      {"xterm-256color", Will, Is("xterm-256color"), "──╗", "\x82"},
      {"ANSI", Will, Is("ANSI"), "\xc4\xc4\xbb"s, "\x82"},
      {"only the first answer counts", Will, Is("ANSI-BBS") + Is("xterm"), "\xc4\xc4\xbb"s, "\x82"},
      {"refuses", Wont, "", "\xc4\xc4\xbb"s, "\x82"},
      {"does not answer", "", "", "\xc4\xc4\xbb"s, "\x82"},
      {"agreed before, to the BBS: answers only the request", "", Is("xterm-256color"), "──╗", "\x82"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (Line.Ctx == nullptr) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
      Line = FdLineCreate(Fds[0], Fds[0], FdLineKind::Stream, true);
    }
    CallerLine Door = Utf8ByTerminalTypeWrap(TelnetLineWrap(Line));
    Line = CallerLine{};  // closed through the filters
    Door.Flush(Door.Ctx);
    EXPECT_EQ(PeerReadQuiet(Peer()), Offer + AskType);
    PeerWrite(Peer(), C.Agrees + "1");
    EXPECT_EQ(LineReceive(Door, 1), "1");
    Door.Flush(Door.Ctx);
    // Asked when it agrees, and once anyway when it sends data first.
    EXPECT_EQ(PeerReadQuiet(Peer()), C.Agrees == Wont ? "" : Send);
    PeerWrite(Peer(), C.Answer + "2é");
    EXPECT_EQ(LineReceive(Door, 1 + C.Typed.size()), "2" + C.Typed);
    ASSERT_TRUE(LineSend(Door, "\xc4\xc4\xbb"s));
    Door.Flush(Door.Ctx);
    EXPECT_EQ(PeerReadQuiet(Peer()), C.Shown);
    Door.Close(Door.Ctx);
    close(Fds[1]);
    Fds[1] = -1;
  }
}
}  // namespace

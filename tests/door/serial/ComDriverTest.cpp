// SPDX-License-Identifier: MIT
// The UART driver against the emulated PC: register sequences read back from the port
// log, the receive interrupt through the interrupt controllers, the ring and flow control.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "platform/pc/Clock.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Uart16550.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

using Lines = std::vector<std::string>;

namespace {
// Runs the platform until the line has handed over everything and the UART is empty
// (bytes left behind an XON or XOFF wait for the character time-out, two passes each).
void Pump(MemoryLine& Line) {
  for (int I = 0; I < 400 && !Line.Incoming.empty(); ++I) RunServicePasses(1);
  RunServicePasses(20);
}

std::string ReadRing() {
  std::string Got;
  while (ComCharReady()) Got += static_cast<char>(ComReadChar());
  return Got;
}

int64_t TicksSince(int64_t StartNs) { return TicksAt(FakeClockNow()) - TicksAt(StartNs); }
}  // namespace

TEST(ComDriver, OpenParamsAndCloseTouchTheRegistersInOrder) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  PortLogStart();
  ComOpen(1);
  EXPECT_EQ(PortLogLines(), (Lines{
                                "R 3F8=00",  // stale byte and interrupt indication cleared
                                "R 3FA=01",
                                "R 3FC=03 cli",  // as the BBS left it: DTR and RTS up
                                "W 3FC=0B cli",
                                "W 3F9=01 cli",
                                "R 021=B8 cli",
                                "W 021=A8 cli",  // IRQ 4 unmasked
                                "W 3FA=C1",      // FIFO at 14
                            }));
  PortLogClear();
  ComSetParams(38400, 8, 0, 1);
  EXPECT_EQ(PortLogLines(), (Lines{
                                "R 3FB=03 cli",
                                "W 3FB=83 cli",
                                "W 3F8=03 cli",
                                "W 3F9=00 cli",
                                "W 3FB=03 cli",
                                "W 3FB=03 cli",
                            }));
  EXPECT_EQ(Line.Divisor, 3);
  EXPECT_EQ(Line.Lcr, 0x03);
  PortLogClear();
  ComClose();
  EXPECT_EQ(PortLogLines(), (Lines{
                                "W 3FA=00",
                                "R 021=A8 cli",
                                "W 021=B8 cli",
                                "W 3F9=00 cli",
                                "R 3FC=0B cli",
                                "W 3FC=03 cli",
                                "R 3FC=03",
                                "W 3FC=01",  // RTS dropped, DTR left up
                            }));
  EXPECT_TRUE(Line.Dtr);
  EXPECT_FALSE(Line.Rts);
}

struct IrqCase {
  const char* Name;
  int16_t Port;
  int16_t NonStdIrq;
  int WiredIrq;
  uint16_t Base;
  uint8_t Vector;
  uint16_t MaskPort;
  uint8_t MaskBefore;
  uint8_t MaskOpen;
  uint16_t UntouchedMaskPort;
  std::vector<uint16_t> EoiPorts;
};

void PrintTo(const IrqCase& C, std::ostream* Os) { *Os << C.Name; }

class ComIrq : public testing::TestWithParam<IrqCase> {};

TEST_P(ComIrq, VectorMaskAndEndOfInterrupt) {
  const IrqCase& C = GetParam();
  MemoryLine Line;
  AttachMemoryLine(C.Port, Line);
  SetPortIrq(C.Port, C.WiredIrq);
  DoorInfo.NonStdIrq = C.NonStdIrq;
  const InterruptHandler Before = GetInterruptVector(C.Vector);

  PortLogStart();
  ComOpen(C.Port);
  EXPECT_EQ(GetInterruptVector(C.Vector), ComReceiveInterrupt);
  EXPECT_EQ(PortLogWrites(C.MaskPort), std::vector<uint8_t>{C.MaskOpen});
  EXPECT_TRUE(PortLogTouched(C.Base));

  PortLogClear();
  MemoryLineQueue(Line, "Z");
  Pump(Line);
  EXPECT_EQ(ReadRing(), "Z");
  std::vector<uint16_t> Eoi;
  for (const PortAccess& A : PortLog())
    if (A.Write && (A.Port == 0x20 || A.Port == 0xA0) && A.Value == 0x20) Eoi.push_back(A.Port);
  EXPECT_EQ(Eoi, C.EoiPorts);

  ComClose();
  EXPECT_EQ(PortLogWrites(C.MaskPort).back(), C.MaskBefore);
  EXPECT_EQ(GetInterruptVector(C.Vector), Before);
  EXPECT_FALSE(PortLogTouched(C.UntouchedMaskPort));
}

INSTANTIATE_TEST_SUITE_P(
    PortTable, ComIrq,
    testing::Values(IrqCase{"Port1Standard", 1, 0, 4, 0x3F8, 0x0C, 0x21, 0xB8, 0xA8, 0xA1, {0x20}},
                    IrqCase{"Port4Standard", 4, 0, 3, 0x2E8, 0x0B, 0x21, 0xB8, 0xB0, 0xA1, {0x20}},
                    IrqCase{"Port2OnIrq5", 2, 5, 5, 0x2F8, 0x0D, 0x21, 0xB8, 0x98, 0xA1, {0x20}},
                    IrqCase{"Port1OnIrq10", 1, 10, 10, 0x3F8, 0x72, 0xA1, 0x8D, 0x89, 0x21, {0xA0, 0x20}}),
    [](const testing::TestParamInfo<IrqCase>& Info) { return std::string(Info.param.Name); });

TEST(ComDriver, OpenRejectsPortsOutsideOneToFour) {
  for (int16_t Port : {0, 5, -1}) {
    PortLogStart();
    ComOpen(Port);
    ComSetParams(38400, 8, 0, 1);
    ComSendString("x");
    EXPECT_FALSE(ComCarrier());
    EXPECT_TRUE(PortLog().empty()) << "port " << Port;
  }
}

TEST(ComDriver, SecondOpenChangesNothing) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, "ab");
  Pump(Line);
  PortLogStart();
  ComOpen(1);
  EXPECT_TRUE(PortLog().empty());
  EXPECT_EQ(ReadRing(), "ab");
}

TEST(ComDriver, ReopenAfterCloseEmptiesTheRing) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, "old");
  Pump(Line);
  ComClose();
  ComOpen(1);
  EXPECT_FALSE(ComCharReady());
}

struct ParamsCase {
  int32_t Rate;
  int16_t DataBits, Parity, StopBits;
  std::vector<uint8_t> LcrWrites;  // after the initial LCR of 0x03
  std::vector<uint8_t> DivisorLow;   // writes at offset 0
  std::vector<uint8_t> DivisorHigh;  // writes at offset 1
};

void PrintTo(const ParamsCase& C, std::ostream* Os) {
  *Os << C.Rate << "," << C.DataBits << "," << C.Parity << "," << C.StopBits;
}

class ComParams : public testing::TestWithParam<ParamsCase> {};

TEST_P(ComParams, DivisorAndLineControl) {
  const ParamsCase& C = GetParam();
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  PortLogStart();
  ComSetParams(C.Rate, C.DataBits, C.Parity, C.StopBits);
  EXPECT_EQ(PortLogWrites(0x3FB), C.LcrWrites);
  EXPECT_EQ(PortLogWrites(0x3F8), C.DivisorLow);
  EXPECT_EQ(PortLogWrites(0x3F9), C.DivisorHigh);
  EXPECT_EQ(PortIn(0x3FB), C.LcrWrites.empty() ? 0x03 : C.LcrWrites.back());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ComParams,
    testing::Values(ParamsCase{38400, 8, 0, 1, {0x83, 0x03, 0x03}, {3}, {0}},
                    ParamsCase{2400, 7, 1, 1, {0x83, 0x03, 0x1A}, {48}, {0}},
                    ParamsCase{2400, 8, 2, 2, {0x83, 0x03, 0x0F}, {48}, {0}},
                    ParamsCase{2400, 9, 0, 1, {0x83, 0x03}, {48}, {0}},           // 9 data bits: LCR kept
                    ParamsCase{33600, 8, 0, 1, {0x83, 0x03, 0x03}, {3}, {0}},     // runs at 38400
                    ParamsCase{300, 8, 0, 1, {0x83, 0x03, 0x03}, {0x80}, {0x01}},  // 384
                    ParamsCase{115200, 8, 0, 3, {0x83, 0x03}, {1}, {0}},          // 3 stop bits: LCR kept
                    ParamsCase{0, 8, 0, 1, {0x03}, {}, {}}));                     // rate 0: divisor kept

TEST(ComDriver, ParamsReachTheLine) {
  MemoryLine Line;
  AttachMemoryLine(2, Line);
  ComOpen(2);
  ComSetParams(2400, 7, 1, 1);
  EXPECT_EQ(Line.Divisor, 48);
  EXPECT_EQ(Line.Lcr, 0x1A);
}

TEST(ComDriver, RingKeepsArrivalOrderAcrossTheWrap) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  std::string First(1000, 'x');
  MemoryLineQueue(Line, First);
  Pump(Line);
  EXPECT_EQ(ReadRing(), First);
  // 1023 unread bytes, the most the ring holds, written from index 1000 round to 998.
  std::string Second;
  for (int I = 0; I < 1023; ++I) Second += static_cast<char>('A' + I % 26 + (I / 26 % 2) * 32);
  MemoryLineQueue(Line, Second);
  Pump(Line);
  EXPECT_EQ(ReadRing(), Second);
}

TEST(ComDriver, FullRingHoldsTheCallerBackAndLosesNothing) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  std::string Flood;
  for (int I = 0; I < 1100; ++I) Flood += static_cast<char>(' ' + I % 90);
  MemoryLineQueue(Line, Flood);
  Pump(Line);
  // The ring holds 1023, the UART's FIFO 16; the rest is still the line's.
  EXPECT_EQ(Line.Incoming.size(), 1100u - 1023u - 16u);
  std::string Got = ReadRing();
  EXPECT_EQ(Got, Flood.substr(0, 1023));
  // Room again: the waiting bytes follow in order.
  Pump(Line);
  Got += ReadRing();
  EXPECT_EQ(Got, Flood);
  MemoryLineQueue(Line, "next");
  Pump(Line);
  EXPECT_EQ(ReadRing(), "next");
}

TEST(ComDriver, XonAndXoffNeverReachTheRing) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, std::string("a\x11" "b\x13" "c\x13\x11" "d", 8));
  Pump(Line);
  EXPECT_EQ(ReadRing(), "abcd");
}

TEST(ComDriver, NoPortOpenMeansNoCarrierAndNoAccess) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  PortLogStart();
  EXPECT_FALSE(ComCarrier());
  ComSendChar('x');
  ComClose();
  EXPECT_TRUE(PortLog().empty());
  EXPECT_TRUE(MemoryLineSent(Line).empty());
}

TEST(ComDriver, CarrierFollowsDcd) {
  MemoryLine Line;
  AttachMemoryLine(3, Line);
  ComOpen(3);
  EXPECT_TRUE(ComCarrier());
  MemoryLineSetCarrier(Line, false);
  EXPECT_FALSE(ComCarrier());
}

TEST(ComDriver, SendRaisesModemLinesAndWritesOneByte) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  PortLogStart();
  ComSendChar('A');
  EXPECT_EQ(PortLogLines(), (Lines{"R 3FC=0B", "W 3FC=0B", "R 3FE=B0", "R 3FD=60", "W 3F8=41 cli"}));
  ComSendString("bcd");
  ComSendString("");
  EXPECT_EQ(MemoryLineSent(Line), "Abcd");
}

TEST(ComDriver, LowCtsGivesTheByteUpAfterTheBudget) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineSetCts(Line, false);
  const int64_t Start = FakeClockNow();
  ComSendChar('x');
  EXPECT_TRUE(MemoryLineSent(Line).empty());
  EXPECT_GE(TicksSince(Start), 2160);
  EXPECT_LE(TicksSince(Start), 2162);
  // Each byte waits afresh; with CTS back it goes at once.
  MemoryLineSetCts(Line, true);
  const int64_t Again = FakeClockNow();
  ComSendChar('y');
  EXPECT_EQ(MemoryLineSent(Line), "y");
  EXPECT_EQ(FakeClockNow(), Again);
}

TEST(ComDriver, CtsAndTransmitterWaitsShareOneBudget) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  // The caller takes nothing: the wire fills and the last of these bytes stays in the UART.
  Line.TransmitRoom = 0;
  const std::string Held(UartWireBatch + 1, '1');
  for (char C : Held) ComSendChar(static_cast<uint8_t>(C));
  MemoryLineSetCts(Line, false);
  FakeClockAfterMs(60'000, [&Line] { MemoryLineSetCts(Line, true); });
  const int64_t Start = FakeClockNow();
  ComSendChar('2');
  EXPECT_GE(TicksSince(Start), 2160);
  EXPECT_LE(TicksSince(Start), 2163);
  // The stalled line drains: the second byte never left.
  Line.TransmitRoom = -1;
  RunServicePasses(1);
  EXPECT_EQ(MemoryLineSent(Line), Held);
}

struct XoffCase {
  const char* Name;
  std::string Ending;   // what the caller sends after two seconds; empty: carrier drops
  std::string Ring;     // what the ring holds afterwards
};

void PrintTo(const XoffCase& C, std::ostream* Os) { *Os << C.Name; }

class ComXoff : public testing::TestWithParam<XoffCase> {};

TEST_P(ComXoff, OutputWaitsUntilTheCallerReleasesIt) {
  const XoffCase& C = GetParam();
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, "\x13");
  Pump(Line);
  FakeClockAfterMs(2000, [&Line, &C] {
    if (C.Ending.empty())
      MemoryLineSetCarrier(Line, false);
    else
      MemoryLineQueue(Line, C.Ending);
  });
  const int64_t Start = FakeClockNow();
  ComSendChar('y');
  EXPECT_EQ(MemoryLineSent(Line), "y");
  EXPECT_GE(FakeClockNow() - Start, 2 * NsPerSecond);
  EXPECT_LT(FakeClockNow() - Start, 3 * NsPerSecond);
  Pump(Line);
  EXPECT_EQ(ReadRing(), C.Ring);
}

INSTANTIATE_TEST_SUITE_P(Endings, ComXoff,
                         testing::Values(XoffCase{"Xon", "\x11", ""}, XoffCase{"AnyByte", "q", "q"},
                                         XoffCase{"CarrierLost", "", ""}),
                         [](const testing::TestParamInfo<XoffCase>& Info) { return std::string(Info.param.Name); });

TEST(ComDriver, ReceivedBytesWaitForAnEntryPoint) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, "k");
  // Door code between entry points never sees the ring change under it.
  EXPECT_FALSE(ComCharReady());
  EXPECT_FALSE(ComCharReady());
  RunServicePasses(2);
  EXPECT_TRUE(ComCharReady());
}

TEST(ComDriver, ReceiveInterruptTakesBytesWhileDataIsReady) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  // Two bytes below the FIFO's trigger level arrive with the character time-out
  // (IIR 0xCC); one interrupt takes both, then ends at the first controller.
  PortLogStart();
  MemoryLineQueue(Line, "ab");
  Pump(Line);
  EXPECT_EQ(PortLogLines(), (Lines{"R 3FA=CC cli", "R 3F8=61 cli", "R 3FD=61 cli", "R 3F8=62 cli", "R 3FD=60 cli",
                                   "W 020=20 cli"}));
  EXPECT_EQ(ReadRing(), "ab");
}

TEST(ComDriver, XonAndXoffEndTheInterruptAtOnce) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  // The bytes behind the XOFF are not read by the interrupt that took it, and the line
  // status is not asked; they come with the next interrupt.
  PortLogStart();
  MemoryLineQueue(Line, "\x13" "cd");
  Pump(Line);
  EXPECT_EQ(PortLogLines(), (Lines{"R 3FA=CC cli", "R 3F8=13 cli", "W 020=20 cli",  // XOFF
                                   "R 3FA=CC cli", "R 3F8=63 cli", "R 3FD=61 cli", "R 3F8=64 cli", "R 3FD=60 cli",
                                   "W 020=20 cli"}));
  EXPECT_EQ(ReadRing(), "cd");
}

TEST(ComDriver, FifoLevelsWriteOneControlByte) {
  struct Case {
    int16_t Level;
    const char* Write;
  };
  // Reset bits 0x02 and 0x04 are never set; any level not in the table turns the FIFO off.
  const Case Cases[] = {{1, "W 3FA=01"}, {4, "W 3FA=41"},  {8, "W 3FA=81"},  {14, "W 3FA=C1"},
                        {0, "W 3FA=00"}, {2, "W 3FA=00"},  {16, "W 3FA=00"}, {-14, "W 3FA=00"}};
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Level);
    PortLogStart();
    ComSetFifo(C.Level);
    EXPECT_EQ(PortLogLines(), Lines{C.Write});
  }
}

// The caller pauses the output and types more than the ring holds while the door, not
// reading, sends: the send must never wait for an XON that stays in the UART behind a
// full ring, and every byte typed reaches the door in order. An XOFF that comes after
// the ring is full waits there with the rest, so that send goes on at once.
struct FloodCase {
  const char* Name;
  std::string Before;  // what the caller sent before the door's send begins
  std::string During;  // what the caller sends two seconds into the send
};

void PrintTo(const FloodCase& C, std::ostream* Os) { *Os << C.Name; }

class ComXoffFlood : public testing::TestWithParam<FloodCase> {};

std::string FloodText() {
  std::string Flood;
  for (int I = 0; I < 1100; ++I) Flood += static_cast<char>(' ' + I % 90);
  return Flood;
}

TEST_P(ComXoffFlood, SendGoesOnAndNothingIsLost) {
  const FloodCase& C = GetParam();
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  ComOpen(1);
  MemoryLineQueue(Line, C.Before);
  Pump(Line);
  if (!C.During.empty()) FakeClockAfterMs(2000, [&Line, &C] { MemoryLineQueue(Line, C.During); });
  const int64_t Start = FakeClockNow();
  ComSendString("yes");
  EXPECT_EQ(MemoryLineSent(Line), "yes");
  EXPECT_LT(FakeClockNow() - Start, 3 * NsPerSecond);
  std::string Got;
  for (int I = 0; I < 4; ++I) {
    Pump(Line);
    Got += ReadRing();
  }
  EXPECT_EQ(Got, FloodText());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ComXoffFlood,
    testing::Values(FloodCase{"XoffFloodXonBefore", "\x13" + FloodText() + "\x11", ""},
                    FloodCase{"FloodXoffXonBefore", FloodText() + "\x13\x11", ""},
                    FloodCase{"XoffBeforeFloodXonDuring", "\x13", FloodText() + "\x11"},
                    FloodCase{"FloodXoffBeforeXonDuring", FloodText() + "\x13", "\x11"}),
    [](const testing::TestParamInfo<FloodCase>& Info) { return std::string(Info.param.Name); });

// SPDX-License-Identifier: MIT
// The 16550A model through the I/O bus: loopback, interrupt identification and its
// priorities, FIFO trigger levels and the character time-out, the OUT2 gate, and the
// serial side's contract with the caller line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/pc/ComHardware.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Uart16550.h"
#include "support/MemoryLine.h"

namespace {
constexpr uint16_t Base = Com1Base;
uint8_t In(uint16_t Offset) { return PortIn(static_cast<uint16_t>(Base + Offset)); }
void Out(uint16_t Offset, uint8_t Value) { PortOut(static_cast<uint16_t>(Base + Offset), Value); }
bool Irq4High() { return (PicRequests(0) & 0x10) != 0; }
}  // namespace

TEST(Uart, LoopbackFeedsModemControlBackAsModemStatus) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  // RTS and OUT2 in loop mode come back as CTS and DCD: a 16550 is fitted.
  Out(UartMcr, McrLoop | 0x0A);
  EXPECT_EQ(In(UartMsr) & 0xF0, 0x90);
  Out(UartMcr, McrLoop | 0x0F);
  EXPECT_EQ(In(UartMsr) & 0xF0, 0xF0);
  // The connector's outputs are held inactive while looped.
  EXPECT_FALSE(Line.Dtr);
  EXPECT_FALSE(Line.Rts);

  // A transmitted byte is received by the same UART and never reaches the line.
  Out(UartThr, 'L');
  EXPECT_EQ(In(UartLsr) & LsrDataReady, LsrDataReady);
  EXPECT_EQ(In(UartRbr), 'L');
  EXPECT_TRUE(MemoryLineSent(Line).empty());
  Out(UartMcr, McrDtr | McrRts);
  EXPECT_TRUE(Line.Dtr);
  EXPECT_TRUE(Line.Rts);
}

TEST(Uart, InterruptIdentificationByPriority) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  MemoryLineQueue(Line, "d");
  RunServicePasses(1);
  Out(UartIer, IerReceivedData | IerThrEmpty | IerModemStatus);
  MemoryLineSetCarrier(Line, false);  // a modem status change
  RunServicePasses(1);
  // Received data outranks THR empty, which outranks modem status.
  EXPECT_EQ(In(UartIir), IirReceivedData);
  EXPECT_EQ(In(UartRbr), 'd');
  EXPECT_EQ(In(UartIir), IirThrEmpty);  // this read acknowledges it
  EXPECT_EQ(In(UartIir), IirModemStatus);
  EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDeltaDcd);
  EXPECT_EQ(In(UartIir), IirNoInterrupt);
  // Writing THR ends the THR-empty indication; the byte leaving raises it again.
  Out(UartThr, 'x');
  EXPECT_EQ(In(UartIir), IirThrEmpty);
  EXPECT_EQ(MemoryLineSent(Line), "x");
}

struct TriggerCase {
  uint8_t Fcr;
  int Trigger;
};

class UartTrigger : public testing::TestWithParam<TriggerCase> {};

TEST_P(UartTrigger, DataInterruptAtTheLevelTimeOutBelowIt) {
  const TriggerCase C = GetParam();
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  Out(UartFcr, C.Fcr);
  Out(UartIer, IerReceivedData);
  Out(UartMcr, McrDtr | McrRts | McrOut2);
  if (C.Trigger > 1) {
    MemoryLineQueue(Line, std::string(static_cast<std::size_t>(C.Trigger - 1), 'a'));
    RunServicePasses(1);
    // Below the level: the line has nothing more, so the burst is over and the
    // character time-out comes in the same pass.
    EXPECT_TRUE(Irq4High());
    EXPECT_EQ(In(UartIir), IirFifosEnabled | IirCharTimeout);
    // Reading a byte restarts the time-out.
    EXPECT_EQ(In(UartRbr), 'a');
    EXPECT_FALSE(Irq4High());
    // Back to the level minus one, plus one byte: at the trigger level.
    MemoryLineQueue(Line, "bb");
  } else {
    MemoryLineQueue(Line, "b");
  }
  RunServicePasses(1);
  EXPECT_TRUE(Irq4High());
  EXPECT_EQ(In(UartIir), IirFifosEnabled | IirReceivedData);
}

void PrintTo(const TriggerCase& C, std::ostream* Os) { *Os << "level " << C.Trigger; }

INSTANTIATE_TEST_SUITE_P(Levels, UartTrigger,
                         testing::Values(TriggerCase{FcrEnable | FcrTrigger1, 1}, TriggerCase{FcrEnable | FcrTrigger4, 4},
                                         TriggerCase{FcrEnable | FcrTrigger8, 8}, TriggerCase{FcrEnable | FcrTrigger14, 14}));

TEST(Uart, FifoTakesOnlyWhatFitsAndTheLineKeepsTheRest) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  std::string Bytes;
  for (int I = 0; I < 40; ++I) Bytes += static_cast<char>('0' + I);
  MemoryLineQueue(Line, Bytes);
  RunServicePasses(3);
  EXPECT_EQ(Line.Incoming.size(), 39u);  // FIFO off: the holding register takes one
  EXPECT_EQ(In(UartRbr), '0');
  RunServicePasses(1);
  EXPECT_EQ(Line.Incoming.size(), 38u);
  EXPECT_EQ(In(UartRbr), '1');

  Out(UartFcr, FcrEnable | FcrTrigger14);  // switching empties the FIFO: '2' is lost
  RunServicePasses(3);
  EXPECT_EQ(Line.Incoming.size(), 37u - 16u);
  std::string Got;
  while (In(UartLsr) & LsrDataReady) Got += static_cast<char>(In(UartRbr));
  // Each read makes room that the next pass fills from the line.
  EXPECT_EQ(Got.substr(0, 16), Bytes.substr(3, 16));
  EXPECT_EQ(Got + Line.Incoming, Bytes.substr(3));
}

TEST(Uart, SwitchingFifoModeEmptiesTheFifo) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  Out(UartFcr, FcrEnable);
  MemoryLineQueue(Line, "abc");
  RunServicePasses(1);
  Out(UartFcr, 0x00);
  EXPECT_EQ(In(UartLsr) & LsrDataReady, 0);
  EXPECT_EQ(In(UartIir), IirNoInterrupt);  // bits 6-7 clear with the FIFO off
}

TEST(Uart, Out2GatesTheInterruptLine) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  Out(UartIer, IerReceivedData);
  MemoryLineQueue(Line, "z");
  RunServicePasses(1);
  EXPECT_EQ(In(UartIir), IirReceivedData);
  EXPECT_FALSE(Irq4High());
  Out(UartMcr, McrDtr | McrRts | McrOut2);
  EXPECT_TRUE(Irq4High());
  Out(UartMcr, McrDtr | McrRts | McrOut2 | McrLoop);  // loop mode disconnects it
  EXPECT_FALSE(Irq4High());
  Out(UartMcr, McrDtr | McrRts | McrOut2);
  (void)In(UartRbr);
  EXPECT_FALSE(Irq4High());
}

TEST(Uart, SharedIrqLineIsHighWhileEitherPortDrivesIt) {
  MemoryLine One, Three;
  AttachMemoryLine(1, One);
  AttachMemoryLine(3, Three);
  for (uint16_t B : {Com1Base, Com3Base}) {
    PortOut(static_cast<uint16_t>(B + UartIer), IerReceivedData);
    PortOut(static_cast<uint16_t>(B + UartMcr), McrDtr | McrRts | McrOut2);
  }
  MemoryLineQueue(One, "1");
  MemoryLineQueue(Three, "3");
  RunServicePasses(1);
  EXPECT_TRUE(Irq4High());
  (void)PortIn(Com3Base + UartRbr);
  EXPECT_TRUE(Irq4High());  // COM1 still asks
  (void)PortIn(Com1Base + UartRbr);
  EXPECT_FALSE(Irq4High());
}

// The announcement of input does not say whose it is: each byte still arrives on its
// own port only, whether its line or the other has given input before.
TEST(Uart, InputReachesOnlyThePortWhoseLineHasIt) {
  MemoryLine One, Two, Four;
  AttachMemoryLine(1, One);
  AttachMemoryLine(2, Two);
  AttachMemoryLine(4, Four);  // never has input
  for (uint16_t B : {Com1Base, Com2Base, Com4Base}) {
    PortOut(static_cast<uint16_t>(B + UartIer), IerReceivedData);
    PortOut(static_cast<uint16_t>(B + UartMcr), McrDtr | McrRts | McrOut2);
  }
  struct Step {
    MemoryLine* Line;
    uint16_t Base;
    char Byte;
  };
  const Step Steps[] = {{&One, Com1Base, '1'}, {&Two, Com2Base, '2'}, {&Two, Com2Base, '3'},
                        {&One, Com1Base, '4'}, {&Two, Com2Base, '5'}};
  for (const Step& S : Steps) {
    MemoryLineQueue(*S.Line, std::string(1, S.Byte));
    RunServicePasses(1);
    for (uint16_t B : {Com1Base, Com2Base, Com4Base}) {
      const bool Own = B == S.Base;
      EXPECT_EQ((PortIn(static_cast<uint16_t>(B + UartLsr)) & LsrDataReady) != 0, Own) << S.Byte << " at " << B;
    }
    EXPECT_EQ((PicRequests(0) & 0x10) != 0, S.Base == Com1Base) << S.Byte;
    EXPECT_EQ((PicRequests(0) & 0x08) != 0, S.Base == Com2Base) << S.Byte;
    EXPECT_EQ(PortIn(static_cast<uint16_t>(S.Base + UartRbr)), S.Byte);
  }
  EXPECT_TRUE(One.Incoming.empty());
  EXPECT_TRUE(Two.Incoming.empty());
}

// A closed line is not asked at an announcement; once open again its input comes in
// at the next one, as before it was closed.
TEST(Uart, InputReachesALineOpenedAgain) {
  MemoryLine Line;
  AttachMemoryLine(2, Line);
  RunServicePasses(1);  // asked once as it is attached: nothing there
  SetCallerLineOpen(2, false);
  SetCallerLineOpen(2, true);
  MemoryLineQueue(Line, "o");
  RunServicePasses(1);
  EXPECT_EQ(PortIn(Com2Base + UartLsr) & LsrDataReady, LsrDataReady);
  EXPECT_EQ(PortIn(Com2Base + UartRbr), 'o');
}

// The flush before the door sleeps calls the way to the line that is on the connector
// now, and only when that way has a flush.
TEST(Uart, TheLineTakenAnotherWayIsFlushedThatWay) {
  for (const bool WithFlush : {true, false}) {
    MemoryLine Line;
    AttachMemoryLine(1, Line);
    CallerLine Other = MemoryLineSeam(Line);
    if (!WithFlush) Other.Flush = nullptr;
    ASSERT_TRUE(ReplaceCallerLine(1, MemoryLineSeam(Line), Other));
    Out(UartThr, 'f');
    PlatformWaitUntil(0, 0);
    EXPECT_EQ(Line.Sent, "f");
    EXPECT_EQ(Line.Flushes, WithFlush ? 1 : 0) << (WithFlush ? "with" : "without") << " a flush";
  }
}

TEST(Uart, PortIrqCanBeRewired) {
  MemoryLine Line;
  AttachMemoryLine(2, Line);
  SetPortIrq(2, 11);
  PortOut(Com2Base + UartIer, IerReceivedData);
  PortOut(Com2Base + UartMcr, McrOut2);
  MemoryLineQueue(Line, "r");
  RunServicePasses(1);
  EXPECT_EQ(PicRequests(0) & 0x08, 0);      // not on IRQ 3
  EXPECT_EQ(PicRequests(1) & 0x08, 0x08);   // on IRQ 11
  // Wired back while it asks: the request moves with the port.
  SetPortIrq(2, 3);
  EXPECT_EQ(PicRequests(0) & 0x08, 0x08);
  EXPECT_EQ(PicRequests(1) & 0x08, 0);
}

TEST(Uart, StalledLineHoldsTheTransmitterOnceTheWireIsFull) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  Line.TransmitRoom = 0;
  const std::string Batch(UartWireBatch, 'w');
  for (char C : Batch) Out(UartThr, static_cast<uint8_t>(C));
  EXPECT_EQ(In(UartLsr) & LsrThrEmpty, LsrThrEmpty);  // all on the wire, none taken
  Out(UartThr, 'h');
  EXPECT_EQ(In(UartLsr) & LsrThrEmpty, 0);
  Line.TransmitRoom = 1;  // the caller takes one more byte: room on the wire for the FIFO's
  EXPECT_EQ(In(UartLsr) & (LsrThrEmpty | LsrTransmitterEmpty), LsrThrEmpty | LsrTransmitterEmpty);
  EXPECT_EQ(Line.Sent, "w");
  Line.TransmitRoom = -1;
  EXPECT_EQ(MemoryLineSent(Line), Batch + "h");  // in order
}

TEST(Uart, PortWithoutLineHasNoCarrierAndAnEmptyTransmitter) {
  EXPECT_EQ(In(UartMsr), 0x00);
  Out(UartThr, 'n');
  EXPECT_EQ(In(UartLsr) & LsrThrEmpty, LsrThrEmpty);
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDcd);  // attaching raises no delta
  DetachCallerLine(1);
  EXPECT_EQ(In(UartMsr) & 0xF0, 0x00);
}

TEST(Uart, LineHearsFormatAndModemControlChangesOnly) {
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  // A line just attached hears the first write even when nothing changes, so a line
  // that opens when DTR rises sees the DTR the BBS left up.
  Out(UartMcr, McrDtr | McrRts);
  EXPECT_EQ(Line.ModemControlCalls, 1);
  EXPECT_TRUE(Line.Dtr);
  Out(UartLcr, 0x03);
  EXPECT_EQ(Line.LineFormatCalls, 1);
  EXPECT_EQ(Line.Divisor, 1);

  Out(UartLcr, LcrDlab | 0x03);
  Out(UartDll, 12);
  Out(UartDlm, 0);
  EXPECT_EQ(Line.LineFormatCalls, 1);  // not while the latch is open
  Out(UartLcr, 0x03);
  EXPECT_EQ(Line.LineFormatCalls, 2);
  EXPECT_EQ(Line.Divisor, 12);
  EXPECT_EQ(Line.Lcr, 0x03);
  Out(UartLcr, 0x03);
  EXPECT_EQ(Line.LineFormatCalls, 2);

  Out(UartMcr, McrDtr | McrRts | McrOut2);  // DTR and RTS as they were
  EXPECT_EQ(Line.ModemControlCalls, 1);
  Out(UartMcr, McrDtr | McrOut2);
  EXPECT_EQ(Line.ModemControlCalls, 2);
  EXPECT_TRUE(Line.Dtr);
  EXPECT_FALSE(Line.Rts);
}

TEST(Uart, DivisorLatchSharesOffsetsZeroAndOne) {
  Out(UartIer, IerReceivedData);
  Out(UartLcr, LcrDlab);
  Out(UartDll, 0x34);
  Out(UartDlm, 0x12);
  EXPECT_EQ(In(UartDll), 0x34);
  EXPECT_EQ(In(UartDlm), 0x12);
  Out(UartLcr, 0x03);
  EXPECT_EQ(In(UartIer), IerReceivedData);
}

// The driver reads MSR before every byte and for the carrier; a read that found nothing
// to take is answered again as it stands while the line announces no change. Each case
// changes what that answer stood on without an announcement to the read: the read after
// it must see the change, with its delta.
TEST(Uart, ModemStatusReadSeesWhatChangedSinceTheLastRead) {
  struct Case {
    const char* What;
    void (*Change)(MemoryLine& Line, MemoryLine& Other);
    uint8_t Msr;
  };
  const Case Cases[] = {
      {"a poll for modem status interrupts took the carrier's loss",
       [](MemoryLine& Line, MemoryLine&) {
         Out(UartIer, IerModemStatus);
         MemoryLineSetCarrier(Line, false);
         RunServicePasses(1);
       },
       MsrCts | MsrDsr | MsrDeltaDcd},
      {"a line that does not announce its status, attached instead and read, lost its carrier",
       [](MemoryLine&, MemoryLine& Other) {
         Other.AnnouncesModemStatus = false;
         AttachMemoryLine(1, Other);
         EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDcd);
         EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDcd);
         MemoryLineSetCarrier(Other, false);
       },
       MsrCts | MsrDsr | MsrDeltaDcd},
      {"loop mode with RTS and OUT2", [](MemoryLine&, MemoryLine&) { Out(UartMcr, McrLoop | McrRts | McrOut2); },
       MsrCts | MsrDcd | MsrDeltaDsr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    MemoryLine Line, Other;
    AttachMemoryLine(1, Line);
    Out(UartIer, 0);
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDcd);
    EXPECT_EQ(In(UartMsr), MsrCts | MsrDsr | MsrDcd);
    C.Change(Line, Other);
    EXPECT_EQ(In(UartMsr), C.Msr);
    EXPECT_EQ(In(UartMsr), C.Msr & 0xF0);  // the deltas clear on reading
  }
}

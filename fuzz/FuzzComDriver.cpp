// SPDX-License-Identifier: MIT
// The serial driver on the emulated UART with a caller line the input drives: random
// caller bytes (XON and XOFF among them) in pieces, carrier and CTS changes, service
// passes, reads of the receive ring and sends. The ring never gives more than came in,
// a read of an empty ring is 0xFF, and the driver never hangs.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Scratch.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "platform/pc/ComHardware.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider In(Data, Size);
  // The test clock: waits pass at once, and every input starts at the same time.
  FakeClockSetTime(12, 0, 0);
  MemoryLine Line;
  AttachMemoryLine(1, Line);
  DoorInfo = {};
  ComOpen(1);
  static const int32_t Rates[] = {300, 2400, 9600, 19200, 38400, 57600, 115200};
  ComSetParams(Rates[In.ConsumeIntegralInRange<std::size_t>(0, std::size(Rates) - 1)], 8, 0, 1);
  std::size_t Queued = 0, Read = 0;
  bool Carrier = true, Cts = true;
  while (In.remaining_bytes() > 0) {
    switch (In.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const std::string Piece = In.ConsumeRandomLengthString(200);
        MemoryLineQueue(Line, Piece);
        Queued += Piece.size();
        break;
      }
      case 1:
        Carrier = In.ConsumeBool();
        MemoryLineSetCarrier(Line, Carrier);
        break;
      case 2:
        Cts = In.ConsumeBool();
        MemoryLineSetCts(Line, Cts);
        break;
      case 3: RunServicePasses(In.ConsumeIntegralInRange(1, 8)); break;
      case 4:
        while (ComCharReady()) {
          ComReadChar();
          Require(++Read <= Queued, "the ring gives no more than came in");
        }
        Require(ComReadChar() == 0xFF, "an empty ring reads 0xFF");
        break;
      case 5: {
        // A send after XOFF waits for the caller's next byte (or the carrier's loss):
        // the caller sends one.
        if (Carrier) {
          MemoryLineQueue(Line, "x");
          ++Queued;
        }
        // Without CTS each byte waits out its whole budget: one byte shows it.
        const std::string Text = In.ConsumeRandomLengthString(Cts ? 40 : 1);
        if (Text.size() == 1)
          ComSendChar(static_cast<uint8_t>(Text[0]));
        else
          ComSendString(Str255(Text));
        Require(ComCarrier() == Carrier, "the carrier as the line has it");
        break;
      }
    }
  }
  while (ComCharReady()) ComReadChar();
  ComClose();
  DetachCallerLine(1);
  return 0;
}

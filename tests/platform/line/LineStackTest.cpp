// SPDX-License-Identifier: MIT
// The stack of filters as the UART uses it: bytes no filter would change go around the
// filters, and every byte one of them must see still reaches it.
#include <string>

#include <gtest/gtest.h>

#include "platform/line/LineFilter.h"
#include "support/MemoryLine.h"

namespace {
using namespace std::string_literals;

// An echo is handed to the stack a byte at a time: each byte a filter changes or acts
// on must go through the filters, however short the send.
TEST(LineStack, EachByteSentAloneReachesTheFiltersThatMustSeeIt) {
  struct Case {
    const char* Name;
    bool Telnet;
    Utf8Choice Utf8;
    std::string Typed;  // what the caller sent before (its XON and XOFF act at once)
    std::string Sent;   // given to the stack a byte at a time
    std::string OnLine;
  };
  const Case Cases[] = {
      {"telnet doubles its command byte", true, Utf8Choice::None, "", "a\xff" "b", "a\xff\xff" "b"},
      {"UTF-8 sends the glyph", false, Utf8Choice::Always, "", "\xb0" "x\xdb", "\xe2\x96\x91x\xe2\x96\x88"},
      {"code page 437 passes high bytes", false, Utf8Choice::None, "", "\xb0\xff", "\xb0\xff"},
      {"an XOFF holds every byte", false, Utf8Choice::None, "\x13", "ab", ""},
      {"an XON lets them go", false, Utf8Choice::None, "\x13\x11", "ab", "ab"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    MemoryLine Memory;
    CallerLine Stack = StackLineFilters(MemoryLineSeam(Memory), C.Telnet, C.Utf8);
    Memory.Sent.clear();  // telnet's offer
    MemoryLineQueue(Memory, C.Typed);
    for (char Ch : C.Sent) {
      const uint8_t Byte = static_cast<uint8_t>(Ch);
      Stack.Transmit(Stack.Ctx, &Byte, 1);
    }
    Stack.Flush(Stack.Ctx);
    EXPECT_EQ(Memory.Sent, C.OnLine);
    Stack.Close(Stack.Ctx);
  }
}

// A key reaches the stack a byte at a time: each byte a filter changes or acts on must
// go through the filters, however short the read.
TEST(LineStack, EachByteTypedAloneReachesTheFiltersThatMustSeeIt) {
  struct Case {
    const char* Name;
    bool Telnet;
    Utf8Choice Utf8;
    std::string Typed;  // reaches the line a byte at a time, each read before the next
    std::string Read;
  };
  const Case Cases[] = {
      {"telnet takes its commands out", true, Utf8Choice::None, "a\xff\xf1" "b\xff\xff", "ab\xff"},
      {"Enter makes CR LF one CR and a lone LF a CR", false, Utf8Choice::None, "x\r\ny\nz", "x\ry\rz"},
      {"UTF-8 arrives as its glyph", false, Utf8Choice::Always, "\xe2\x96\x91q", "\xb0q"},
      {"code page 437 takes a whole UTF-8 character", false, Utf8Choice::None, "\xe2\x96\x88", "\xdb"},
      {"XON and XOFF are taken out", false, Utf8Choice::None, "k\x13\x11m", "km"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    MemoryLine Memory;
    CallerLine Stack = StackLineFilters(MemoryLineSeam(Memory), C.Telnet, C.Utf8);
    std::string Read;
    for (char Ch : C.Typed) {
      MemoryLineQueue(Memory, std::string(1, Ch));
      uint8_t Buffer[16];
      for (std::size_t N; (N = Stack.Receive(Stack.Ctx, Buffer, sizeof Buffer)) > 0;)
        Read.append(reinterpret_cast<const char*>(Buffer), N);
    }
    EXPECT_EQ(Read, C.Read);
    Stack.Close(Stack.Ctx);
  }
}
}  // namespace

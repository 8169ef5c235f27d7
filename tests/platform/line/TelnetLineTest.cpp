// SPDX-License-Identifier: MIT
// The telnet filter's option policy: only the options the door offers come into effect,
// and nothing a caller sends unasked changes what the door reads.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/LineFilter.h"
#include "support/MemoryLine.h"

namespace {
using namespace std::string_literals;

// What the door sends first: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
const std::string Offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
// The caller agrees to all of it.
const std::string Agreed = "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s;

struct TelnetLineTest : ::testing::Test {
  MemoryLine Memory;
  CallerLine Line;
  void SetUp() override {
    Line = TelnetLineWrap(MemoryLineSeam(Memory));
    EXPECT_EQ(Memory.Sent, Offer);
    Memory.Sent.clear();
  }
  void TearDown() override { Line.Close(Line.Ctx); }
  // A new connection, its offer already sent.
  void Reopen() {
    Line.Close(Line.Ctx);
    Line = TelnetLineWrap(MemoryLineSeam(Memory));
    Memory.Sent.clear();
  }

  // Feeds Bytes from the caller in pieces of Piece bytes and returns every data byte
  // the door reads (16 at a time, as the UART's FIFO takes them).
  std::string Feed(const std::string& Bytes, std::size_t Piece = 4096) {
    std::string Read;
    for (std::size_t At = 0; At < Bytes.size(); At += Piece) {
      Memory.Incoming += Bytes.substr(At, Piece);
      uint8_t Buffer[16];
      for (std::size_t N; (N = Line.Receive(Line.Ctx, Buffer, sizeof Buffer)) > 0;)
        Read.append(reinterpret_cast<const char*>(Buffer), N);
    }
    return Read;
  }
};

TEST_F(TelnetLineTest, OptionsTheDoorDoesNotTakeAreRefusedAndOnlyChangesAreAnswered) {
  struct Case {
    const char* What;
    std::string FromCaller;
    std::string Answer;
  };
  const Case Cases[] = {
      {"agreement to the offer needs no answer", Agreed, ""},
      {"COMPRESS2, both ways", "\xff\xfb\x56\xff\xfd\x56"s, "\xff\xfe\x56\xff\xfc\x56"s},
      {"terminal type and window size offered", "\xff\xfb\x18\xff\xfb\x1f"s, "\xff\xfe\x18\xff\xfe\x1f"s},
      {"linemode and status asked of the door", "\xff\xfd\x22\xff\xfd\x05"s, "\xff\xfc\x22\xff\xfc\x05"s},
      // The door echoes; a caller who wants to echo as well is told not to.
      {"the caller offers to echo", Agreed + "\xff\xfb\x01"s, "\xff\xfe\x01"s},
      {"the caller offers go-ahead suppression", Agreed + "\xff\xfb\x03"s, "\xff\xfd\x03"s},
      {"an option in effect asked for again", Agreed + "\xff\xfd\x01\xff\xfb\x00"s, ""},
      {"echo turned off, then asked for again", Agreed + "\xff\xfe\x01\xff\xfd\x01"s, "\xff\xfc\x01\xff\xfb\x01"s},
      // Refusing the offer is its answer: nothing is sent back.
      {"the offer refused", "\xff\xfe\x01\xff\xfc\x00"s, ""},
      {"a refused option refused again", "\xff\xfe\x56\xff\xfc\x56"s, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Reopen();
    EXPECT_EQ(Feed(C.FromCaller + "x"), "x");
    EXPECT_EQ(Memory.Sent, C.Answer);
  }
}

TEST_F(TelnetLineTest, SubnegotiationsOfOptionsNotInEffectChangeNothing) {
  // zlib's stream for 1,000 letters A: unasked COMPRESS2 must not make the door inflate
  // it, so its 17 bytes arrive as they are.
  const std::string Deflated = "\x78\x9c\x73\x74\x1c\x05\xa3\x60\x14\x0c\x77\x00\x00\x89\x0c\xfd\xe9"s;
  const std::string Compress2 = "\xff\xfa\x56\xff\xf0"s;
  for (const std::size_t Piece : {std::size_t{4096}, std::size_t{1}}) {
    SCOPED_TRACE(Piece);
    Reopen();
    EXPECT_EQ(Feed(Agreed + "a" + Compress2 + Deflated + "z", Piece), "a" + Deflated + "z");
    // Window size and terminal type reports nobody asked for; an escaped IAC and a
    // stray SE inside one; a subnegotiation cut short by a command.
    EXPECT_EQ(Feed("b\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "c\xff\xfa\x18\x00xterm\xff\xff\xf0\xff\xf0"
                   "d\xff\xfa\x18junk\xff\xfd\x56" "e"s, Piece),
              "bcde");
    EXPECT_EQ(Memory.Sent, "\xff\xfc\x56"s);  // the command that ended the last one is answered
  }
}

TEST_F(TelnetLineTest, DataBytesAndCommands) {
  // IAC IAC is a data 0xFF and one-byte commands vanish, also when cut between reads;
  // line ends are left to the Enter filter.
  EXPECT_EQ(Feed("a\r\0b\r\nc\xff\xf1\xff\xff" "d\xff\xf9\xff\xf6\r"s, 1), "a\r\0b\r\nc\xff" "d\r"s);
  EXPECT_EQ(Memory.Sent, "");
  // Output: every IAC doubled, at the start of a piece and after plain bytes alike.
  for (const std::string& Text : {"\xffX\r\n"s, "ab\xff\xff" "c"s})
    for (std::size_t At = 0; At < Text.size();)
      At += Line.Transmit(Line.Ctx, reinterpret_cast<const uint8_t*>(Text.data()) + At, Text.size() - At);
  EXPECT_EQ(Memory.Sent, "\xff\xffX\r\nab\xff\xff\xff\xff" "c"s);
}
// The terminal type: asked for once the door wants it, requested when the terminal
// agrees or when data comes before any answer (a terminal that agreed before does not
// answer DO again), never twice, and only the first answer told, also when it comes a
// byte at a time.
TEST_F(TelnetLineTest, TerminalTypeIsAskedForAndTheFirstAnswerCounts) {
  const std::string Will = "\xff\xfb\x18"s, Wont = "\xff\xfc\x18"s, Send = "\xff\xfa\x18\x01\xff\xf0"s;
  const auto Is = [](const std::string& Name) { return "\xff\xfa\x18\x00"s + Name + "\xff\xf0"s; };
  struct Case {
    const char* What;
    std::string FromCaller;
    std::string Answer;  // what the door sends after DO TTYPE
    std::vector<std::string> Told;
    std::string Read = "x";  // the data the door reads
  };
  const Case Cases[] = {
      {"agrees and answers", Will + Is("xterm-256color") + Is("xterm"), Send, {"xterm-256color"}},
      {"agrees twice, asked once", Will + Will + Is("ANSI"), Send, {"ANSI"}},
      {"an answer before the agreement is not heard", Is("ansi") + Will + Is("linux"), Send, {"linux"}},
      {"refuses", Wont + Will, "", {""}},
      {"does not answer: asked anyway once, when data comes", "", Send, {}},
      {"agreed before (to the BBS): answers only the request", "\x1b[1;1R" + Is("xterm-256color"), Send,
       {"xterm-256color"}, "\x1b[1;1Rx"},
      {"agreed before, more data before its answer: asked once", "ab" + Is("xterm") + "c" + Will + Is("ansi"), Send,
       {"xterm"}, "abcx"},
      {"agrees after data came: asked once", "a" + Will + Is("linux"), Send, {"linux"}, "ax"},
  };
  static std::vector<std::string> Told;
  for (const std::size_t Piece : {std::size_t{4096}, std::size_t{1}}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.What);
      Reopen();
      Told.clear();
      TelnetAskTerminalType(Line, [](void*, std::string_view Type) { Told.emplace_back(Type); }, nullptr);
      EXPECT_EQ(Memory.Sent, "\xff\xfd\x18"s);
      Memory.Sent.clear();
      EXPECT_EQ(Feed(C.FromCaller + "x", Piece), C.Read);
      // A refusal that follows one is refused again: the door does not ask twice.
      EXPECT_EQ(Memory.Sent, C.Answer + (C.What == std::string("refuses") ? "\xff\xfe\x18"s : ""));
      EXPECT_EQ(Told, C.Told);
    }
  }
}
}  // namespace

// A caller who repeats requests without reading anything: the door keeps the answers
// already handed on and one more a side of each option, the latest, not one for every
// request (a megabyte of requests would otherwise be a megabyte of refusals in memory).
// Data sent behind them waits.
TEST_F(TelnetLineTest, RepeatedRequestsWhileTheCallerReadsNothingKeepOneAnswerEach) {
  struct Case {
    const char* What;
    std::string Request;  // sent 20,000 times
    std::string Answer;   // the latest answer, the last the caller gets once it reads
  };
  const Case Cases[] = {
      {"an option refused, asked again and again", "\xff\xfd\x63"s, "\xff\xfc\x63"s},
      {"offered and withdrawn in a loop", "\xff\xfb\x56\xff\xfc\x56"s, "\xff\xfe\x56"s},
      {"accepted and withdrawn in a loop", "\xff\xfb\x03\xff\xfc\x03"s, "\xff\xfe\x03"s},
      {"echo asked for and refused in a loop", "\xff\xfe\x01\xff\xfd\x01"s, "\xff\xfb\x01"s},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Reopen();
    Memory.TransmitRoom = 0;
    std::string Requests;
    for (int I = 0; I < 20000; ++I) Requests += C.Request;
    EXPECT_EQ(Feed(Requests), "");
    const uint8_t Data[] = {'h', 'i'};
    EXPECT_EQ(Line.Transmit(Line.Ctx, Data, sizeof Data), 0u) << "output waits behind the answers";
    Memory.TransmitRoom = -1;
    Line.Flush(Line.Ctx);
    EXPECT_EQ(Line.Transmit(Line.Ctx, Data, sizeof Data), sizeof Data);
    EXPECT_LE(Memory.Sent.size(), 2 * C.Answer.size() + 2) << "one answer handed on, one kept";
    EXPECT_TRUE(Memory.Sent.ends_with(C.Answer + "hi"));
  }
}

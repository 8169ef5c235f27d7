// SPDX-License-Identifier: MIT
// Lines that translate the bytes of another line (telnet, UTF-8). A filter is itself a
// CallerLine; its Close closes the inner line too.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/line/CallerLine.h"

// Telnet between the UART and Inner: offers echo, suppress-go-ahead and binary both
// ways and refuses every other option, strips commands (and subnegotiations of options
// not in effect) from the input and escapes 0xFF on output.
CallerLine TelnetLineWrap(const CallerLine& Inner);

// Told the caller's terminal type as the terminal names it, empty when it refuses to.
using TerminalTypeSeen = void (*)(void* Ctx, std::string_view Type);
// Asks the caller's terminal for its type over Telnet (a line from TelnetLineWrap);
// Seen runs once, with the first answer, from inside a Receive of the line. A terminal
// that ignores the question is never answered for. A terminal that sends data before
// it answers DO is asked for its type anyway, once (one that agreed earlier, to the BBS
// or on an earlier visit, does not answer DO again but does answer the request).
void TelnetAskTerminalType(const CallerLine& Telnet, TerminalTypeSeen Seen, void* Ctx);

// The Enter key as the door knows it, CR, from every terminal: CR LF and CR NUL arrive
// as one CR, a lone LF (raw clients such as nc) as CR. Output is untouched.
CallerLine EnterLineWrap(const CallerLine& Inner);

// A caller whose terminal speaks UTF-8: bytes 0x80-0xFF go out as their code page 437
// glyphs, control bytes as they are; UTF-8 input arrives as code page 437 bytes and a
// character the code page lacks is dropped.
CallerLine Utf8LineWrap(const CallerLine& Inner);

// A caller in code page 437: bytes pass unchanged both ways, but a whole, valid UTF-8
// sequence of two to four bytes (a UTF-8 caller behind a BBS that converts only the
// door's output) arrives as the one code page 437 byte of its character, or is dropped
// when the code page lacks it. A lead byte waits for the byte after it; one that starts
// no such sequence passes as it came.
CallerLine Cp437LineWrap(const CallerLine& Inner);

// Whether a terminal type (telnet's, or TERM) names a terminal that speaks UTF-8:
// xterm and its relatives, screen, tmux, rxvt, linux, putty and the like. BBS
// terminals (ansi, ansi-bbs, syncterm, cterm, pcansi), unknown names and an empty
// one speak code page 437.
bool TerminalSpeaksUtf8(std::string_view Type);

// Code page 437 or UTF-8 as the caller's terminal type says: asks it over Telnet (a
// line from TelnetLineWrap) and speaks UTF-8 from the answer on when it names a
// Unicode terminal; code page 437 until then, and for good without an answer.
CallerLine Utf8ByTerminalTypeWrap(const CallerLine& Telnet);

// XON and XOFF acted on at the line: the caller's XOFF holds output (Transmit takes
// nothing) as soon as it is read, even behind keys the door has not read yet, which
// the filter reads ahead, up to FlowReadAhead of them; XON or any other byte lets output
// go. The two bytes are taken out of the input. Outermost, above every other filter.
inline constexpr std::size_t FlowReadAhead = 4096;
CallerLine FlowLineWrap(const CallerLine& Inner);
// The door is done with the line (a line from FlowLineWrap): what an XOFF holds goes out,
// the last message with it, as the BBS that takes the line over would send its own.
void FlowLineRelease(const CallerLine& Flow);

// What the filters of a stack tell it, so that bytes none of them would change can go
// around them: most of a caller's keys and of the door's output mean nothing to any
// filter, and a pass through every one of them costs more than the rest of a key.
// Each filter adds itself (FilterShortcut); the stack asks again after anything it has
// let a filter do.
struct FilterPassage {
  // A received byte outside InSpecial would come out of every filter's Receive as it
  // is, with nothing before it, and leave the filters as they were.
  bool InClear = true;
  std::bitset<256> InSpecial;
  // The same for output through Transmit, outside OutSpecial.
  bool OutClear = true;
  std::bitset<256> OutSpecial;
  // Output goes around only while no input waits unread (an XOFF may be in it).
  bool OutputAfterInput = false;
  bool HoldsInput = false;   // a filter answers input without reading further (HoldsInput)
  bool HoldsOutput = false;  // a filter has output of its own to hand on first
};
struct FilterShortcut {
  const void* Ctx = nullptr;
  void (*Describe)(const void* Ctx, FilterPassage& Passage) = nullptr;
};
// The shortcuts of the lines the wrappers above return (Utf8Shortcut: UTF-8, code page
// 437 and by terminal type alike).
FilterShortcut TelnetShortcut(const CallerLine& Telnet);
FilterShortcut Utf8Shortcut(const CallerLine& Utf8);
FilterShortcut EnterShortcut(const CallerLine& Enter);
FilterShortcut FlowShortcut(const CallerLine& Flow);

// Whether the UTF-8 filter goes on a line: never, always, or as the telnet terminal's
// type says (Utf8ByTerminalTypeWrap; a line with telnet only).
enum class Utf8Choice { None, Always, ByTerminalType };

// The filters in the one order every line has them: telnet on the line itself, UTF-8
// above it, then Enter, and XON and XOFF next to the UART. Bytes every filter would
// pass unchanged go between the UART and Base directly (FilterShortcut).
CallerLine StackLineFilters(const CallerLine& Base, bool Telnet, Utf8Choice Utf8);
// FlowLineRelease for a line from StackLineFilters.
void StackLineRelease(const CallerLine& Stack);

// Bytes a filter has produced that its inner line has not taken yet.
struct FilterOutput {
  std::vector<uint8_t> Bytes;
  std::size_t Head = 0;

  void Append(const uint8_t* Data, std::size_t Count) { Bytes.insert(Bytes.end(), Data, Data + Count); }
  bool Empty() const { return Head == Bytes.size(); }
  // Offers the bytes to Inner; true when all are taken.
  bool Push(const CallerLine& Inner) {
    while (!Empty()) {
      const std::size_t Taken = Inner.Transmit(Inner.Ctx, Bytes.data() + Head, Bytes.size() - Head);
      if (Taken == 0) return false;
      Head += Taken;
    }
    Bytes.clear();
    Head = 0;
    return true;
  }
};

// What a filter passes through unchanged: it flushes what it holds and then its inner
// line; modem control, line format and modem status belong to the inner line, and it
// announces what Inner announces. Filter has the members Inner (CallerLine) and Out
// (FilterOutput), and HoldsInput(): whether it holds input it would answer without
// reading Inner again.
template <class Filter>
void FilterPassThrough(CallerLine& Line, const CallerLine& Inner) {
  Line.AnnouncesInput = Inner.AnnouncesInput;
  Line.AnnouncesModemStatus = Inner.AnnouncesModemStatus;
  Line.InputPending = [](void* Ctx) {
    const Filter& F = *static_cast<const Filter*>(Ctx);
    return F.HoldsInput() || CallerLineInputPending(F.Inner);
  };
  Line.Flush = [](void* Ctx) {
    Filter& F = *static_cast<Filter*>(Ctx);
    F.Out.Push(F.Inner);
    F.Inner.Flush(F.Inner.Ctx);
  };
  Line.SetModemControl = [](void* Ctx, bool Dtr, bool Rts) {
    Filter& F = *static_cast<Filter*>(Ctx);
    F.Inner.SetModemControl(F.Inner.Ctx, Dtr, Rts);
  };
  Line.SetLineFormat = [](void* Ctx, uint16_t Divisor, uint8_t Lcr) {
    Filter& F = *static_cast<Filter*>(Ctx);
    F.Inner.SetLineFormat(F.Inner.Ctx, Divisor, Lcr);
  };
  Line.ModemStatus = [](void* Ctx) {
    Filter& F = *static_cast<Filter*>(Ctx);
    return F.Inner.ModemStatus(F.Inner.Ctx);
  };
}

// A filter's line: its own Receive and Transmit, the rest passed through (above); Close
// hands on what the filter holds, closes the inner line and deletes the filter.
template <class Filter>
CallerLine FilterLine(Filter* F, std::size_t (*Receive)(void*, uint8_t*, std::size_t),
                      std::size_t (*Transmit)(void*, const uint8_t*, std::size_t)) {
  CallerLine Line;
  Line.Ctx = F;
  Line.Receive = Receive;
  Line.Transmit = Transmit;
  FilterPassThrough<Filter>(Line, F->Inner);
  Line.Close = [](void* Ctx) {
    Filter* G = static_cast<Filter*>(Ctx);
    G->Out.Push(G->Inner);
    G->Inner.Close(G->Inner.Ctx);
    delete G;
  };
  return Line;
}

// The largest piece a filter takes in one Transmit call, so that what it holds for its
// inner line stays small.
inline constexpr std::size_t FilterChunk = 4096;

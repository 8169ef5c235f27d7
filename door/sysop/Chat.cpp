#include "door/sysop/Chat.h"

#include <string>

#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/sysop/SysopKeys.h"
#include "door/terminal/Input.h"
#include "door/terminal/Output.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/pc/Clock.h"
#include "platform/pc/Keyboard.h"

bool InChat = false;
uint8_t ChatScreen[4000];
uint8_t ChatRowBuffer[640];

namespace {
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Ff = 0x0C;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Blank = 0x20;
constexpr uint8_t DoubleRule = 0xCD;

constexpr int32_t RefreshSeconds = 60;
constexpr uint32_t EndPauseMs = 1000;
constexpr int LineLength = 79;  // typed characters on a line; column 80 stays free
constexpr int RowBytes = 160;

constexpr int16_t SysopColour = 15;
constexpr int16_t CallerColour = 11;
constexpr int16_t LineModeColour = 13;

struct Remembered {
  int Column = 1;
  int Row = 1;
  int16_t Fore = 7;
  int16_t Back = 0;
  int32_t MarkSeconds = 0;
};
Remembered Before;

struct Half {
  int Column;
  int Row;
  int RowLimit;        // reaching it scrolls the half
  int RowAfterScroll;  // where typing goes on after a scroll
  int16_t Colour;
};

enum class Side { Neither, Sysop, Caller };

Str255 Byte(uint8_t Ch) { return Str255(std::string_view(reinterpret_cast<const char*>(&Ch), 1)); }

bool Remote() { return DoorInfo.BaudRate != 0; }

// Whose input is there, the sysop's key first as everywhere. With nothing there the
// pass waits in the kernel until a key or a caller's byte arrives (or the next second),
// so a chat in which nobody types costs nothing.
Side NextInput() {
  if (Remote() && ComCharReady()) return KeyboardHasKey() ? Side::Sysop : Side::Caller;
  return ConsoleKeyPressed() ? Side::Sysop : Side::Neither;
}

int32_t SecondsSince(int32_t Mark) {
  return ElapsedSeconds(SecondsSinceMidnight(), Mark);
}

void NewLine(Half& H) {
  ++H.Row;
  H.Column = 1;
  if (H.Row == H.RowLimit) {
    ChatScrollHalf(H.Colour);
    H.Row = H.RowAfterScroll;
  }
  DoorGotoXY(static_cast<int16_t>(H.Column), static_cast<int16_t>(H.Row));
}

// What of a typed byte reaches the chat's text: a TAB is a blank; a caller's escape
// sequence (a cursor key, a clear screen) would move a cursor out of its half or wipe
// both screens, and an FF would clear them, so they are passed over, as is the 0 of a
// sysop's extended key. Returns false for a byte that is passed over.
bool Typed(EscapeSequence& Seq, uint8_t& Ch) {
  if (EscapeSequenceTakes(Seq, Ch)) return false;
  if (Ch == Tab) Ch = Blank;
  return Ch != Ff;
}

// The same for the sysop's keys, which are single keys (the sysop's ESC ends the chat).
bool SysopTyped(uint8_t& Ch) {
  if (Ch == Tab) Ch = Blank;
  return Ch != 0 && Ch != Ff;
}

void TypeInHalf(Half& H, uint8_t Ch) {
  if (Ch == Cr || (Ch == Blank && H.Column == LineLength)) {
    NewLine(H);
  } else if (IsEraseKey(Ch)) {
    if (H.Column != 1) {
      DoorPrint(Str255(EraseEcho));
      --H.Column;
    }
  } else if (H.Column > LineLength) {
    VideoSaveRect(1, static_cast<int16_t>(H.Row), 80, static_cast<int16_t>(H.Row), ChatRowBuffer);
    Str255 Line;
    for (int Column = 0; Column < LineLength; ++Column) Line += static_cast<char>(ChatRowBuffer[Column * 2]);
    Str255 Carry;
    ChatWrapWord(Line, Carry, Ch);
    NewLine(H);
    DoorPrint(Carry);
    H.Column = static_cast<int>(Carry.Length()) + 1;
  } else {
    DoorPrint(Byte(Ch));
    ++H.Column;
  }
}

// The same end for both kinds of chat: the screen of before F10 on both ends.
void RestoreScreen() {
  DoorSetColor(Before.Fore, Before.Back);
  DoorClearScreen();
  RepaintScreen(ChatScreen);
  DoorSetColor(Before.Fore, Before.Back);
  DoorPrint(" \b");
  DoorGotoXY(static_cast<int16_t>(Before.Column), static_cast<int16_t>(Before.Row));
}

void SplitScreen() {
  // The clear screen every other screen uses: an FF clears a BBS terminal but is only a
  // line feed to a VT-style one.
  DoorClearScreen();
  DoorGotoXY(1, 11);
  DoorSetColor(14, 0);
  DoorPrint(std::string(80, static_cast<char>(DoubleRule)));
  DoorGotoXY(33, 11);
  DoorPrint("[");
  DoorSetColor(10, 0);
  DoorPrint(" Chat Mode ");
  DoorSetColor(14, 0);
  DoorPrint("]");
  DoorGotoXY(1, 1);
  DoorSetColor(SysopColour, 0);

  Half Sysop{1, 1, 11, 5, SysopColour};
  Half Caller{1, 12, 22, 16, CallerColour};
  Side Last = Side::Neither;
  auto Switch = [&Last](Side To, const Half& H) {
    if (Last == To) return;
    Last = To;
    DoorSetColor(H.Colour, 0);
    DoorGotoXY(static_cast<int16_t>(H.Column), static_cast<int16_t>(H.Row));
  };

  EscapeSequence CallerSeq;
  for (;;) {
    const Side From = NextInput();
    if (From == Side::Sysop) {
      // Taken as DoorGetKey takes a waiting key, except that an extended key, acted on,
      // comes back as 0 instead of starting a wait in which a caller's byte would be
      // taken for the sysop's.
      DoorInputCheck();
      uint8_t Ch = HandleSysopKey();
      if (Ch == Esc) {
        Switch(Side::Sysop, Sysop);
        break;
      }
      if (!SysopTyped(Ch)) continue;
      Switch(Side::Sysop, Sysop);
      TypeInHalf(Sysop, Ch);
    } else if (From == Side::Caller) {
      DoorInputCheck();
      uint8_t Ch = ComReadChar();
      if (!Typed(CallerSeq, Ch)) continue;
      Switch(Side::Caller, Caller);
      TypeInHalf(Caller, Ch);
    } else {
      // Nobody typed: the wait may have ended with the caller's hang-up.
      DoorWatchCaller();
    }
  }

  InChat = false;
  RestoreScreen();
}

// A typed byte of either side in line mode: CR leaves one blank line.
void LineModeType(uint8_t Ch) {
  if (Ch == Cr) {
    DoorPrintLn("");
    DoorPrintLn("");
  } else if (Ch == Blank) {
    DoorPrint(Byte(Ch));
  } else if (IsEraseKey(Ch)) {
    DoorPrint(Str255(EraseEcho));
  } else {
    LineChatWrap(Ch);
  }
}

void LineMode() {
  DoorSetColor(LineModeColour, 0);
  DoorPrintLn("");
  DoorPrintLn("Chat mode entered..........");
  DoorPrintLn("");

  EscapeSequence CallerSeq;
  for (;;) {
    if (Remote() && !ComCarrier()) Halt(0, EndReason::CarrierLost);
    if (SecondsSince(Before.MarkSeconds) > RefreshSeconds) {
      DrawStatusLine(false);
      Before.MarkSeconds = SecondsSinceMidnight();
    }
    bool Took = false;
    if (KeyboardHasKey()) {
      Took = true;
      DoorSetColor(SysopColour, 0);
      uint8_t Ch = HandleSysopKey();
      if (Ch == Esc) break;
      if (SysopTyped(Ch)) LineModeType(Ch);
    }
    if (Remote() && ComCharReady()) {
      Took = true;
      DoorSetColor(CallerColour, 0);
      uint8_t Ch = ComReadChar();
      if (Typed(CallerSeq, Ch)) LineModeType(Ch);
    }
    // Nothing came: wait in the kernel for a key or a byte (at most until the next second).
    if (!Took && !(Remote() && ComCharReady())) (void)ConsoleKeyPressed();
  }

  InChat = false;
  DoorSetColor(LineModeColour, 0);
  DoorPrintLn("");
  DoorPrintLn("Chat mode ended..........");
  DoorPause(EndPauseMs);
  RestoreScreen();
}
}  // namespace

void ChatMode() {
  InChat = true;
  Before.MarkSeconds = SecondsSinceMidnight();
  Before.Column = ConsoleWhereX();
  Before.Row = ConsoleWhereY();
  Before.Fore = DoorForeColor();
  Before.Back = DoorBackColor();
  VideoSaveRect(1, 1, 80, 25, ChatScreen);
  // Without ANSI the split screen cannot be drawn: cursor placement and colour send
  // nothing. A terminal that would answer the probe gets line mode all the same, so
  // the probe is not sent: its wait would stall the chat and take a key of the caller's.
  if (DoorInfo.AnsiEnabled)
    SplitScreen();
  else
    LineMode();
}

void ChatScrollHalf(int16_t Colour) {
  const int16_t First = Colour == SysopColour ? 1 : 12;
  const int16_t FirstKept = static_cast<int16_t>(First + 6);
  VideoSaveRect(1, FirstKept, 80, static_cast<int16_t>(FirstKept + 3), ChatRowBuffer);
  DoorGotoXY(1, First);
  for (int Row = 0; Row < 10; ++Row) DoorPrintLn("\x1B[K");
  DoorGotoXY(1, First);
  DoorSetColor(Colour, 0);
  // The kept rows' characters only, 80 a row; a full row carries the cursor on by itself.
  for (int Row = 0; Row < 4; ++Row) {
    std::string Text(80, ' ');
    for (int Column = 0; Column < 80; ++Column) Text[Column] = static_cast<char>(ChatRowBuffer[Row * RowBytes + Column * 2]);
    DoorPrint(Text);
  }
}

void ChatWrapWord(Str255& Line, Str255& Carry, uint8_t Ch) {
  Carry = Str255();
  if (Ch == Blank) return;
  const std::size_t Found = Line.View().rfind(' ');
  if (Found == std::string_view::npos) {
    // No blank: the word is broken where it stands.
    DoorPrintLn("");
    Carry = Byte(Ch);
    return;
  }
  const std::size_t P = Found + 1;  // 1-based position of the blank
  for (std::size_t I = 0; I < Line.Length() - P + 1; ++I) DoorPrint("\b \b");
  Carry = Str255(Line.View().substr(P)) + Byte(Ch);
  Line = Str255(Line.View().substr(0, P - 1));
}

void LineChatWrap(uint8_t Ch) {
  if (ConsoleWhereX() != 80) {
    DoorPrint(Byte(Ch));
    return;
  }
  uint8_t RowCopy[158];
  const int16_t Y = static_cast<int16_t>(ConsoleWhereY());
  VideoSaveRect(1, Y, 79, Y, RowCopy);
  int B = 0;
  for (int Column = 79; Column >= 2 && B == 0; --Column)
    if (RowCopy[(Column - 1) * 2] == Blank) B = Column;
  if (B == 0) {
    DoorPrint(Byte(Ch));
    return;
  }
  for (int I = 0; I < 79 - B; ++I) DoorPrint("\b \b");
  DoorPrintLn(" ");
  std::string Word;
  for (int Column = B + 1; Column <= 79; ++Column) Word += static_cast<char>(RowCopy[(Column - 1) * 2]);
  DoorPrint(Word);
  DoorPrint(Byte(Ch));
}

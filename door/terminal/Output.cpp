#include "door/terminal/Output.h"

#include <array>
#include <string>

#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/text/PcColor.h"

namespace {
int16_t FormAttr(int16_t Fore, int16_t Back) { return static_cast<int16_t>((Fore | (Back << 4)) & 0xFF); }

bool RemoteCaller() { return DoorInfo.BaudRate != 0; }

void SendRemote(const Str255& Text) {
  if (RemoteCaller()) ComSendString(Text);
}

// The colour sequence of each attribute, built once: the door sends two at every line end.
const Str255& ColorSequence(int16_t Attr) {
  static const std::array<Str255, 256> Sequences = [] {
    std::array<Str255, 256> Table;
    for (int A = 0; A < 256; ++A) Table[static_cast<std::size_t>(A)] = BuildColorSequence(static_cast<int16_t>(A));
    return Table;
  }();
  return Sequences[static_cast<uint8_t>(Attr)];
}

// The emulator with no sequence pending acts on a colour sequence as a whole, and the
// sequence of an attribute sets TextAttr to exactly that attribute; a pending sequence
// takes the bytes one by one, with whatever effect they have on it.
void LocalSetAttr(int16_t Attr) {
  if (PendingEscape.Empty())
    TextAttr = static_cast<uint8_t>(Attr);
  else
    LocalWrite(ColorSequence(Attr));
}

const Str255 LineEnd("\r\n");
}  // namespace

void DoorPrint(const Str255& Text) {
  LocalWrite(Text);
  SendRemote(Text);
}

void DoorPrintChar(uint8_t Ch) {
  LocalWriteChar(Ch);
  if (RemoteCaller()) ComSendChar(Ch);
}

void DoorPrintLn(const Str255& Text) {
  DoorPrint(Text);
  const uint8_t Remembered = TextAttr;
  // The line end, and the row a scroll brings in, are drawn in grey on black.
  DoorSetColor(7, 0);
  LocalWrite(LineEnd);
  SendRemote(LineEnd);
  DoorSetColor(Remembered & 15, Remembered >> 4);
}

void DoorSetColor(int16_t Fore, int16_t Back) {
  if (!DoorInfo.AnsiEnabled) return;
  const int16_t Attr = FormAttr(Fore, Back);
  LocalSetAttr(Attr);
  if (RemoteCaller()) ComSendString(ColorSequence(Attr));
}

int16_t DoorForeColor() { return TextAttr & 15; }

int16_t DoorBackColor() { return TextAttr >> 4; }

void DoorClearScreen() {
  // ESC[2J homes the cursor on the PC and on BBS terminals but only clears on VT-style
  // ones; the ESC[H after it means the same to both.
  DoorPrint(DoorInfo.AnsiEnabled ? Str255("\x1B[2J\x1B[H") : Str255("\x0C"));
  DrawStatusLine(false);
}

void DoorGotoXY(int16_t Column, int16_t Row) {
  if (!DoorInfo.AnsiEnabled) return;
  DoorPrint("\x1B[" + std::to_string(Row) + ";" + std::to_string(Column) + "H");
}

Str255 BuildColorSequence(int16_t Attr) {
  Str255 Seq("\x1B[0");
  if (Attr & 0x80) Seq += ";5";
  if (Attr & 0x08) Seq += ";1";
  Seq += ";3";
  Seq += static_cast<char>('0' + AnsiColorOrder[Attr & 7]);
  Seq += ";4";
  Seq += static_cast<char>('0' + AnsiColorOrder[(Attr >> 4) & 7]);
  Seq += 'm';
  return Seq;
}

void LocalSetColor(int16_t Fore, int16_t Back) { LocalSetAttr(FormAttr(Fore, Back)); }

// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "door/terminal/Output.h"
#include "door/terminal/Emulator.h"
#include "door/terminal/Input.h"
#include "door/terminal/ShowFile.h"
#include "door/sysop/Status.h"
#include "door/sysop/SysopKeys.h"
#include "door/machine/Screen.h"

// Gives the linker a body for terminal, sysop and screen functions, so code that calls them can be
// built before they work. The functions share no logic: whichever is called first ends the process
// through std::abort, with no unwinding and no destructors run. The variables among them are real
// storage that other files can read and write without aborting.
void DoorPrint(const Str255& Text) { std::abort(); }
void DoorPrintLn(const Str255& Text) { std::abort(); }
void DoorSetColor(int16_t Fore, int16_t Back) { std::abort(); }
// No return value is needed, because std::abort never returns; the same holds for the other
// non-void functions here.
int16_t DoorForeColor() { std::abort(); }
int16_t DoorBackColor() { std::abort(); }
void DoorClearScreen() { std::abort(); }
void DoorGotoXY(int16_t Column, int16_t Row) { std::abort(); }
Str255 BuildColorSequence(int16_t Attr) { std::abort(); }
void LocalSetColor(int16_t Fore, int16_t Back) { std::abort(); }
// Carries an unfinished escape sequence from one write to the next: empty, or starting with ESC
// and then '['.
Str255 PendingEscape;
// Static storage starts this and SavedColumn at 0, but screen positions count from 1, so both need
// a value before use; the emulator's fuzz target stores 1 in each.
int16_t SavedRow;
int16_t SavedColumn;
void LocalWriteChar(uint8_t Ch) { std::abort(); }
void LocalWrite(const Str255& Text) { std::abort(); }
bool IsDigit(uint8_t Ch) { std::abort(); }
Str255 TakeLeadingNumber(const Str255& Text, int16_t& N) { std::abort(); }
uint8_t DoorGetKey() { std::abort(); }
Str255 DoorInputLine(int16_t MaxLen) { std::abort(); }
void DoorShowFile(const Str255& FileName, bool Paging) { std::abort(); }
int16_t StartHour;
int16_t StartMinute;
int16_t StartSecond;
bool StatusShowsKeys;
int16_t MinutesOnline() { std::abort(); }
int16_t MinutesLeft() { std::abort(); }
void DrawStatusLine(bool Clear) { std::abort(); }
bool InChat;
uint8_t HandleSysopKey() { std::abort(); }
void DosShell() { std::abort(); }
void RepaintScreen(const uint8_t* Copy) { std::abort(); }
// Zero until other code assigns it, as are the two variables after it.
uint16_t VideoSegment;
uint8_t SnowCheck;
int16_t SavedCursorShape;
uint16_t CellOffset(int16_t X, int16_t Y) { std::abort(); }
void VideoSaveRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, uint8_t* Dest) { std::abort(); }
void VideoRestoreRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, const uint8_t* Source) { std::abort(); }
void SnowGuardBegin() { std::abort(); }
void SnowGuardEnd() { std::abort(); }
void CursorHide() { std::abort(); }
void CursorRestore() { std::abort(); }

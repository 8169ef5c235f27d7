// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/Video.h"
#include "platform/Keyboard.h"
#include "platform/Console.h"
#include "platform/SysopTerminal.h"
#include "platform/Cp437.h"

// Since abort does not return, a body with a result type needs no return statement. Parameter
// types must stay as declared, or this becomes an overload and callers of the declared function
// fail to link.
uint8_t* VideoMemory(uint16_t Segment) { std::abort(); }
uint8_t BiosVideoMode() { std::abort(); }
void SetBiosVideoMode(uint8_t Mode) { std::abort(); }
uint16_t DisplaySegment() { std::abort(); }
uint8_t* DisplayMemory() { std::abort(); }
uint16_t BiosGetCursorShape() { std::abort(); }
void BiosSetCursorShape(uint16_t Shape) { std::abort(); }
void SetHardwareCursor(int Column, int Row) { std::abort(); }
// Column and Row are left unset, which no caller can observe because control does not come back.
void GetHardwareCursor(int& Column, int& Row) { std::abort(); }
void KeyboardPushKey(uint8_t Ch) { std::abort(); }
void KeyboardPushExtended(uint8_t ScanCode) { std::abort(); }
// Even a poll ends the process instead of answering false, so a loop waiting for a key cannot spin
// here.
bool KeyboardHasKey() { std::abort(); }
uint8_t KeyboardPopByte() { std::abort(); }
void KeyboardClear() { std::abort(); }
void SetKeyboardAttached(bool Attached) { std::abort(); }
bool KeyboardAttached() { std::abort(); }
// Real storage, unlike the functions around it: reads and writes work, and it holds 0 until
// something stores to it.
uint8_t TextAttr;
void ConsoleSetWindow(int X1, int Y1, int X2, int Y2) { std::abort(); }
void ConsoleGetWindow(int& X1, int& Y1, int& X2, int& Y2) { std::abort(); }
void ConsoleClearWindow() { std::abort(); }
void ConsoleClearToEol() { std::abort(); }
void ConsoleGotoXY(int Column, int Row) { std::abort(); }
int ConsoleWhereX() { std::abort(); }
int ConsoleWhereY() { std::abort(); }
void ConsoleWriteByte(uint8_t Ch) { std::abort(); }
// Text is not looked at, so an empty one aborts as well.
void ConsoleWrite(std::string_view Text) { std::abort(); }
void ConsoleWriteInt(int32_t Value, int Width) { std::abort(); }
bool ConsoleKeyPressed() { std::abort(); }
uint8_t ConsoleReadKey() { std::abort(); }
std::string ConsoleReadLine(std::size_t MaxLength) { std::abort(); }
void ConsoleDelay(uint32_t Ms) { std::abort(); }
uint32_t ConsoleBellCount() { std::abort(); }
ConsoleMode ChooseConsoleMode(bool CallerOnStdio) { std::abort(); }
void SysopTerminalStart(ConsoleMode Mode) { std::abort(); }
// Aborts whether or not a start came before it, and handlers registered with atexit do not run
// then.
void SysopTerminalStop() { std::abort(); }
char32_t Cp437ToUnicode(uint8_t Byte) { std::abort(); }
int UnicodeToCp437(char32_t Code) { std::abort(); }

// SPDX-License-Identifier: MIT
// The curses screen: the 80 by 25 cells drawn cell by cell as code page 437 glyphs, and
// the terminal's keys turned into PC keys, for the door's own terminal and for a
// monitor of a headless door alike.
#include "platform/linux/console/CursesScreen.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/EndCleanup.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/Video.h"
#include "platform/text/Cp437.h"
#include "platform/text/PcColor.h"

namespace {
// An ESC followed this closely by more bytes starts a key sequence, not the ESC key.
constexpr int EscDelayMs = 25;
constexpr uint16_t CursorHiddenBit = 0x2000;


// Curses numbers its colours in the ANSI order.
static_assert(COLOR_RED == 1 && COLOR_BLUE == 4);

enum class Palette { Mono, Eight, Sixteen };

struct {
  bool Active = false;  // curses owns the terminal
  bool Suspended = false;
  bool NoticeShown = false;
  bool Gone = false;  // the terminal hung up
  SCREEN* Screen = nullptr;
  Palette Colors = Palette::Mono;
  ScreenShadow Shadow;  // what the terminal shows
  KeySink Sink{};
  termios SavedModes{};
  bool HaveSavedModes = false;
  struct sigaction PreviousWinch{};
} Curses = {};

volatile sig_atomic_t ResizePending = 0;
volatile sig_atomic_t AbortActive = 0;
// What a crashing process writes to give the terminal back: leave the alternate
// screen, show the cursor, plain colours. Filled in at start, used from a signal handler.
char AbortRestore[128] = "";

void OnWinch(int) { ResizePending = 1; }

// Gives the terminal back from the handler of a signal that ends the process.
void RestoreFromSignal() {
  if (!AbortActive) return;
  AbortActive = 0;
  if (Curses.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Curses.SavedModes);
  ssize_t Ignored = write(STDOUT_FILENO, AbortRestore, std::strlen(AbortRestore));
  (void)Ignored;
}

void AppendCapability(const char* Name) {
  char* Value = tigetstr(const_cast<char*>(Name));
  if (Value == nullptr || Value == reinterpret_cast<char*>(-1)) return;
  if (std::strlen(AbortRestore) + std::strlen(Value) + 1 < sizeof AbortRestore)
    std::strcat(AbortRestore, Value);
}

void PrepareAbortRestore() {
  AbortRestore[0] = 0;
  AppendCapability("rmcup");
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  if (std::strlen(AbortRestore) + 3 < sizeof AbortRestore) std::strcat(AbortRestore, "\r\n");
}

// Pair 0 cannot be redefined; it is made light grey on black, the PC's normal colour,
// by numbering pairs with the foreground's bits inverted.
short PairFor(uint8_t Attr) {
  const int Fore = Attr & 0x0F, Back = (Attr >> 4) & 0x07;
  if (Curses.Colors == Palette::Sixteen) return static_cast<short>((Fore ^ 7) + Back * 16);
  return static_cast<short>(((Fore & 7) ^ 7) + Back * 8);
}

void SetUpColors() {
  Curses.Colors = Palette::Mono;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    Curses.Colors = Palette::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    Curses.Colors = Palette::Eight;
  else
    return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int Back = 0; Back < 8; ++Back)
    for (int Fore = 0; Fore < (Curses.Colors == Palette::Sixteen ? 16 : 8); ++Fore) {
      const uint8_t Attr = static_cast<uint8_t>(Fore | Back << 4);
      const short Pair = PairFor(Attr);
      if (Pair == 0) continue;
      const short Ink = static_cast<short>(AnsiColorOrder[Fore & 7] + (Fore & 8));
      init_pair(Pair, Ink, AnsiColorOrder[Back]);
    }
}

void MakeCell(cchar_t& Cell, uint8_t Ch, uint8_t Attr) {
  wchar_t Glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(Ch)), 0};
  attr_t Attrs = A_NORMAL;
  short Pair = 0;
  if (Curses.Colors == Palette::Mono) {
    if ((Attr & 0x70) != 0) Attrs |= A_REVERSE;
  } else {
    Pair = PairFor(Attr);
  }
  if ((Attr & 0x08) != 0 && Curses.Colors != Palette::Sixteen) Attrs |= A_BOLD;
  if ((Attr & 0x80) != 0) Attrs |= A_BLINK;
  setcchar(&Cell, Glyph, Attrs, Pair, nullptr);
}

void ShowNotice() {
  erase();
  curs_set(0);
  char Text[160];
  std::snprintf(Text, sizeof Text,
                "The sysop screen needs a terminal of at least 80 columns and 25 rows; this one has %d "
                "columns and %d rows. Enlarge it to see the door.",
                COLS, LINES);
  mvaddstr(0, 0, Text);
  refresh();
  Curses.NoticeShown = true;
  Curses.Shadow.Valid = false;
}

// The whole picture is sent again at the next draw.
void Repaint() {
  clearok(curscr, TRUE);
  Curses.Shadow.Valid = false;
  Curses.NoticeShown = false;
}

void TakeResize() {
  ResizePending = 0;
  winsize Size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_row > 0 && Size.ws_col > 0)
    resizeterm(Size.ws_row, Size.ws_col);
  Repaint();
}

void DrawPicture(const ScreenPicture& Picture) {
  if (!Curses.Active || Curses.Suspended || Curses.Gone) return;
  if (ResizePending) TakeResize();
  if (LINES < ScreenRows || COLS < ScreenColumns) {
    if (!Curses.NoticeShown) ShowNotice();
    return;
  }
  if (Curses.NoticeShown) {
    erase();
    Curses.NoticeShown = false;
  }

  const ScreenChange C = TakeScreenChange(Curses.Shadow, Picture);
  const uint8_t* Memory = Picture.Cells;
  for (int Row = 0; Row < ScreenRows; ++Row) {
    if ((C.Rows & (1u << Row)) == 0) continue;
    const std::size_t Start = static_cast<std::size_t>(Row) * ScreenColumns * 2;
    cchar_t Cells[ScreenColumns];
    for (int Column = 0; Column < ScreenColumns; ++Column)
      MakeCell(Cells[Column], Memory[Start + static_cast<std::size_t>(Column) * 2],
               Memory[Start + static_cast<std::size_t>(Column) * 2 + 1]);
    // Writes the row without moving the cursor, so the bottom-right cell needs no wrap.
    mvadd_wchnstr(Row, 0, Cells, ScreenColumns);
  }
  if (C.Rows != 0 || C.CursorMoved) {
    const uint16_t Shape = Picture.Shape;
    if ((Shape & CursorHiddenBit) != 0) {
      curs_set(0);
    } else {
      // A cursor of four or more scan lines is the PC's block cursor.
      const int StartLine = (Shape >> 8) & 0x1F, EndLine = Shape & 0x1F;
      curs_set(EndLine - StartLine >= 3 ? 2 : 1);
    }
    move(C.Row - 1, C.Column - 1);
  }
  // Each bell since the last draw, up to the two of a start-up failure message.
  for (uint32_t Bells = std::min<uint32_t>(C.Bells, 2); Bells > 0; --Bells) beep();
  if (C.Rows != 0 || C.CursorMoved) refresh();
}

uint8_t AltScanCode(wint_t Ch) {
  // BIOS scan codes of the letter keys, row by row of the keyboard.
  static const char* const Rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr uint8_t RowStart[] = {0x10, 0x1E, 0x2C};
  if (Ch >= 'A' && Ch <= 'Z') Ch = Ch - 'A' + 'a';
  if (Ch >= 'a' && Ch <= 'z')
    for (int R = 0; R < 3; ++R)
      if (const char* At = std::strchr(Rows[R], static_cast<int>(Ch)); At != nullptr)
        return static_cast<uint8_t>(RowStart[R] + (At - Rows[R]));
  if (Ch >= '1' && Ch <= '9') return static_cast<uint8_t>(0x78 + (Ch - '1'));  // ALT-1 .. ALT-9
  if (Ch == '0') return 0x81;
  return 0;
}

bool PushFunctionKey(wint_t Key) {
  uint8_t Scan = 0;
  if (Key >= static_cast<wint_t>(KEY_F(1)) && Key <= static_cast<wint_t>(KEY_F(10)))
    Scan = static_cast<uint8_t>(ScanF1 + (Key - KEY_F(1)));
  else
    switch (Key) {
      case KEY_HOME: Scan = ScanHome; break;
      case KEY_UP: Scan = ScanUp; break;
      case KEY_PPAGE: Scan = ScanPgUp; break;
      case KEY_LEFT: Scan = ScanLeft; break;
      case KEY_RIGHT: Scan = ScanRight; break;
      case KEY_END: Scan = ScanEnd; break;
      case KEY_DOWN: Scan = ScanDown; break;
      case KEY_NPAGE: Scan = ScanPgDn; break;
      case KEY_IC: Scan = ScanIns; break;
      case KEY_DC: Scan = ScanDel; break;
      case KEY_BACKSPACE: Curses.Sink.Key(0x08); return true;
      case KEY_ENTER: Curses.Sink.Key(0x0D); return true;
      // Curses reports the size change that TakeResize made; it is done already.
      case KEY_RESIZE: Repaint(); return false;
      default: return false;
    }
  Curses.Sink.Extended(Scan);
  return true;
}

bool PushCharacter(wint_t Ch) {
  if (Ch == 0x7F) Ch = 0x08;  // the Backspace key of a terminal sends DEL
  if (Ch == 0x0A) Ch = 0x0D;
  const int Byte = Ch < 0x80 ? static_cast<int>(Ch) : UnicodeToCp437(static_cast<char32_t>(Ch));
  if (Byte < 0) return false;
  Curses.Sink.Key(static_cast<uint8_t>(Byte));
  return true;
}

bool PushInput(int Kind, wint_t Ch) {
  return Kind == KEY_CODE_YES ? PushFunctionKey(Ch) : PushCharacter(Ch);
}

bool ReadKeys() {
  bool Any = false;
  wint_t Ch = 0;
  for (int Kind; (Kind = get_wch(&Ch)) != ERR;) {
    if (Kind == OK && Ch == 0x1B) {
      // A terminal sends ALT with a letter as ESC and the letter together.
      wint_t Next = 0;
      const int NextKind = get_wch(&Next);
      if (NextKind == OK && AltScanCode(Next) != 0) {
        Curses.Sink.Extended(AltScanCode(Next));
        Any = true;
        continue;
      }
      Curses.Sink.Key(0x1B);
      Any = true;
      if (NextKind != ERR) Any |= PushInput(NextKind, Next);
      continue;
    }
    Any |= PushInput(Kind, Ch);
  }
  return Any;
}

std::string Sgr(uint8_t Attr) {
  // Light grey on black is the terminal's own colours, so the text blends in after exit.
  if (Attr == 0x07) return "\x1b[0m";
  const int Fore = Attr & 0x0F, Back = (Attr >> 4) & 0x07;
  char Text[40];
  std::snprintf(Text, sizeof Text, "\x1b[0;%s%d;%dm", (Attr & 0x80) != 0 ? "5;" : "",
                ((Fore & 8) != 0 ? 90 : 30) + AnsiColorOrder[Fore & 7], 40 + AnsiColorOrder[Back]);
  return Text;
}

}  // namespace

void PrintScreenAsText(const uint8_t* Memory, int LastRow, int CursorColumn, int CursorRow) {
  std::string Out = "\x1b[0m\x1b[H\x1b[2J";
  for (int Row = 0; Row < LastRow; ++Row) {
    const uint8_t* Line = Memory + static_cast<std::size_t>(Row) * ScreenColumns * 2;
    // Blanks in the normal colour at the end of a row need not be sent.
    int Length = ScreenColumns;
    while (Length > 0 && (Line[(Length - 1) * 2] == ' ' || Line[(Length - 1) * 2] == 0) &&
           Line[(Length - 1) * 2 + 1] == 0x07)
      --Length;
    uint8_t Attr = 0x07;
    for (int Column = 0; Column < Length; ++Column) {
      if (Line[Column * 2 + 1] != Attr) {
        Attr = Line[Column * 2 + 1];
        Out += Sgr(Attr);
      }
      AppendUtf8(Out, Cp437ToUnicode(Line[Column * 2]));
    }
    if (Attr != 0x07) Out += "\x1b[0m";
    if (Row + 1 < LastRow) Out += "\r\n";
  }
  char Position[32];
  std::snprintf(Position, sizeof Position, "\x1b[%d;%dH", CursorRow, CursorColumn);
  Out += Position;
  std::fwrite(Out.data(), 1, Out.size(), stdout);
  std::fflush(stdout);
}

namespace {
void LeaveCurses() {
  if (Curses.Active) endwin();
}

// At exit without CursesScreenClose (an exception that escaped, a plain exit()), the
// terminal must not be left in cbreak mode with the cursor hidden.
void RestoreAtExit() {
  if (!Curses.Active) return;
  LeaveCurses();
  Curses.Active = false;
  AbortActive = 0;
}

bool UseUtf8Locale() {
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  // The glyphs need a UTF-8 terminal; a locale without one still gets its characters.
  return setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

// A curses screen on standard input and output, if the terminal can place the cursor.
bool StartCurses() {
  Curses.Screen = newterm(nullptr, stdout, stdin);
  if (Curses.Screen != nullptr) {
    set_term(Curses.Screen);
    if (char* Cup = tigetstr(const_cast<char*>("cup")); Cup == nullptr || Cup == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(Curses.Screen);
      Curses.Screen = nullptr;
    }
  }
  return Curses.Screen != nullptr;
}

// Each key as it is typed, not echoed, with no wait when there is none.
void SetInputModes(bool Raw) {
  if (Raw)
    raw();
  else
    cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(EscDelayMs);
  // Ctrl-S and Ctrl-Q are keys of the PC keyboard, not flow control of the terminal;
  // Ctrl-\ is a key too, not SIGQUIT, which would end the door without its exit
  // handler (Ctrl-C stays Ctrl-Break, which the door handles).
  if (termios Modes{}; tcgetattr(STDOUT_FILENO, &Modes) == 0) {
    Modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    Modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(STDOUT_FILENO, TCSANOW, &Modes);
    def_prog_mode();
  }
}
}  // namespace

bool CursesScreenOpen(const KeySink& Sink, bool Raw, std::string& Why) {
  if (Curses.Active) return true;
  UseUtf8Locale();
  Curses.HaveSavedModes = tcgetattr(STDIN_FILENO, &Curses.SavedModes) == 0;

  // Installed before curses starts, so curses leaves SIGWINCH to us.
  struct sigaction Sa{};
  sigemptyset(&Sa.sa_mask);
  Sa.sa_handler = OnWinch;
  sigaction(SIGWINCH, &Sa, &Curses.PreviousWinch);

  if (!StartCurses()) {
    sigaction(SIGWINCH, &Curses.PreviousWinch, nullptr);
    const char* Name = std::getenv("TERM");
    Why = std::string("the terminal (TERM=") + (Name != nullptr ? Name : "") + ") cannot show the sysop screen";
    return false;
  }
  SetInputModes(Raw);
  SetUpColors();
  PrepareAbortRestore();

  Curses.Sink = Sink;
  Curses.Active = true;
  Curses.Suspended = false;
  Curses.Gone = false;
  Curses.Shadow.Valid = false;
  Curses.NoticeShown = false;
  Curses.Shadow.Bells = 0;

  AbortActive = 1;
  CatchEndingSignals();
  AddEndCleanup(RestoreFromSignal, RestoreAtExit);
  return true;
}

bool CursesScreenActive() { return Curses.Active && !Curses.Suspended && !Curses.Gone; }

bool CursesScreenResizeWaiting() { return ResizePending != 0; }

void CursesScreenBellsRung(uint32_t Count) { Curses.Shadow.Bells = Count; }

void CursesScreenHungUp() { Curses.Gone = true; }

void CursesScreenDraw(const ScreenPicture& Picture) { DrawPicture(Picture); }

bool CursesScreenReadKeys() { return CursesScreenActive() && ReadKeys(); }

void CursesScreenClose(const ScreenPicture& Picture, int LastRow, int Column, int Row) {
  if (!Curses.Active) return;
  if (!Curses.Suspended) {
    // The last picture, and the bells of a message written just before the end (a
    // start-up failure's), while the terminal is still ours.
    DrawPicture(Picture);
    LeaveCurses();
  }
  Curses.Active = false;
  Curses.Suspended = false;
  AbortActive = 0;
  ReleaseEndingSignals();
  delscreen(Curses.Screen);
  Curses.Screen = nullptr;
  sigaction(SIGWINCH, &Curses.PreviousWinch, nullptr);
  if (!Curses.Gone) PrintScreenAsText(Picture.Cells, LastRow, Column, Row);
}

void CursesScreenSuspend(const ScreenPicture& Picture) {
  if (!Curses.Active || Curses.Suspended || Curses.Gone) return;
  DrawPicture(Picture);
  LeaveCurses();
  Curses.Suspended = true;
  PrintScreenAsText(Picture.Cells, ScreenRows, Picture.Column, Picture.Row);
}

void CursesScreenResume() {
  if (!Curses.Active || !Curses.Suspended) return;
  Curses.Suspended = false;
  reset_prog_mode();
  clearok(curscr, TRUE);
  Curses.Shadow.Valid = false;
  Curses.NoticeShown = false;
  if (ResizePending) TakeResize();
}


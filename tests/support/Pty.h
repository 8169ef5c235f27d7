// SPDX-License-Identifier: MIT
// End-to-end harness: runs a program on a pseudo-terminal of its own (its controlling
// terminal, 80x25 unless asked otherwise), types keys into it and reads what it shows.
//
// Output is kept twice: as raw bytes, and applied to a small model of the terminal's
// screen (cursor movement, erasing, scrolling, line and character editing as curses
// sends them under TERM=xterm-256color), so a test can look for a text on the screen
// even when curses drew it in pieces.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PtyOptions {
  std::vector<std::string> Argv;  // Argv[0] is the program (searched in PATH)
  std::string Cwd;                // empty: the test's current directory
  // Added to (or replacing in) the inherited environment. TERM defaults to
  // xterm-256color and LC_ALL to C.UTF-8 unless given here.
  std::vector<std::pair<std::string, std::string>> Env;
  std::vector<std::string> Unset;  // removed from the environment
  int Columns = 80;
  int Rows = 25;
};

// The screen as the terminal model has it: Rows lines of Columns cells, UTF-8 text.
class PtyScreen {
 public:
  PtyScreen(int Columns, int Rows);
  void Feed(std::string_view Bytes);
  void Resize(int Columns, int Rows);
  // Row 1-based; the cells as UTF-8 with trailing blanks removed.
  std::string Line(int Row) const;
  std::string Text() const;  // all lines joined with '\n'
  bool Contains(std::string_view Text) const;
  int CursorColumn() const { return Column + 1; }  // 1-based
  int CursorRow() const { return Row + 1; }
  bool CursorVisible() const { return Visible; }
  // Foreground and background (SGR colour numbers 0..15, -1 default) of a cell.
  std::pair<int, int> Colors(int Column1, int Row1) const;

 private:
  struct Cell {
    std::string Glyph = " ";
    int Fore = -1;
    int Back = -1;
  };
  void Put(std::string Glyph);
  void LineFeed();
  void ScrollUp(int Top, int Bottom, int Count);
  void ScrollDown(int Top, int Bottom, int Count);
  void ClearCells(int RowIndex, int From, int To);
  void Csi(char Final, const std::string& Params);
  void Sgr(const std::vector<int>& Args);

  int Width, Height;
  std::vector<std::vector<Cell>> Cells;
  int Column = 0, Row = 0;
  int SavedColumn = 0, SavedRow = 0;
  int Top = 0, Bottom = 0;  // scrolling region, 0-based inclusive
  bool PendingWrap = false;
  bool Visible = true;
  int Fore = -1, Back = -1;
  std::string LastGlyph = " ";
  // Parser state across Feed calls.
  enum class State { Text, Escape, Csi, Osc, OscEscape, Charset } Mode = State::Text;
  std::string Sequence;
  std::string Utf8;
  int Utf8Left = 0;
  std::vector<std::vector<Cell>> MainScreen;  // kept while the alternate screen shows
  bool Bold = false;
};

class PtyProcess {
 public:
  PtyProcess() = default;
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Starts the program; false (with a reason in Error()) when it could not be started.
  bool Start(const PtyOptions& Options);
  // Runs Body in a forked child on the terminal instead of a program; its result is
  // the exit code. For testing code of this binary on a real terminal.
  bool StartFunction(const PtyOptions& Options, const std::function<int()>& Body);

  // Types Bytes (keys) into the terminal.
  void Write(std::string_view Bytes);
  // Reads what arrives for TimeoutMs (all of it, until the child closes the terminal).
  void ReadFor(int TimeoutMs);
  // Waits until Text is on the screen model or in the output with escape sequences
  // removed; reads meanwhile. False on timeout.
  bool WaitForText(std::string_view Text, int TimeoutMs);
  // Waits until Done() holds (it may look at Screen() or Output()); reads meanwhile.
  bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs);
  // Waits for the end of the child, reading its output; the exit code, 128 + signal
  // when it was killed by one, or -1 when it had to be killed after TimeoutMs.
  int WaitExit(int TimeoutMs);
  void Kill();
  void Resize(int Columns, int Rows);
  // Closes the terminal under the program, as closing its window does: the program's
  // terminal hangs up (and it gets SIGHUP as the session's leader). Nothing is read after.
  void CloseTerminal();

  bool Running() const { return Pid > 0 && !Exited; }
  pid_t ProcessId() const { return Pid; }
  const std::string& Output() const { return Raw; }  // every byte received
  const std::string& PlainOutput() const { return Plain; }  // escape sequences removed
  const PtyScreen& Screen() const { return Model; }
  const std::string& Error() const { return Failure; }
  // The terminal's modes as the program left them (readable after it has ended too).
  bool Modes(struct termios& Out) const;

 private:
  bool Launch(const PtyOptions& Options, const std::function<int()>* Body);
  // Bytes read; 0 when nothing came within TimeoutMs; -1 once the terminal is closed.
  int ReadSome(int TimeoutMs);
  void Take(const char* Bytes, std::size_t Count);
  void Reap(bool Block);

  int Master = -1;
  pid_t Pid = -1;
  bool Exited = false;
  int ExitCode = -1;
  bool Closed = false;
  std::string Raw;
  std::string Plain;
  int PlainState = 0;  // escape-sequence stripper across reads
  PtyScreen Model{80, 25};
  std::string Failure;
};

/*
 * Turns a terminal's byte stream into a grid of cells, and runs a child on a pseudo-terminal whose
 * output feeds that grid. Launch forks the child and must succeed before the rest is of use.
 * ReadSome then passes each chunk from the master side to Take, which keeps the raw bytes, feeds
 * the screen model and builds the text without escape sequences. Waiting and writing go through
 * ReadSome too, so that a child with a full terminal isn't left blocked. Parser state is kept
 * between chunks, as a read may end in the middle of a sequence.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---- Screen model ---------------------------------------------------------------

PtyScreen::PtyScreen(int Columns, int Rows) : Width(Columns), Height(Rows) {
  Cells.assign(static_cast<std::size_t>(Height), std::vector<Cell>(static_cast<std::size_t>(Width)));
  Bottom = Height - 1;
}

// Crops or pads at the right and bottom, so what stays keeps its position. The scrolling region
// goes back to the full screen. A saved main screen is fitted later, when it is restored.
void PtyScreen::Resize(int Columns, int Rows) {
  Width = Columns;
  Height = Rows;
  Cells.resize(static_cast<std::size_t>(Height));
  for (auto& Line : Cells) Line.resize(static_cast<std::size_t>(Width));
  Column = std::min(Column, Width - 1);
  Row = std::min(Row, Height - 1);
  Top = 0;
  Bottom = Height - 1;
  PendingWrap = false;
}

// A glyph may take several bytes, so a byte offset in the result is not a column number. A row
// outside the screen gives an empty string.
std::string PtyScreen::Line(int Row1) const {
  if (Row1 < 1 || Row1 > Height) return {};
  std::string Out;
  for (const Cell& C : Cells[static_cast<std::size_t>(Row1 - 1)]) Out += C.Glyph;
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

std::string PtyScreen::Text() const {
  std::string Out;
  for (int R = 1; R <= Height; ++R) Out += Line(R) + (R < Height ? "\n" : "");
  return Out;
}

// Searches row by row, so a text that wraps onto the next row is not found.
bool PtyScreen::Contains(std::string_view Wanted) const {
  for (int R = 1; R <= Height; ++R)
    if (Line(R).find(Wanted) != std::string::npos) return true;
  return false;
}

// A position outside the screen gives the same pair as a cell in default colours.
std::pair<int, int> PtyScreen::Colors(int Column1, int Row1) const {
  if (Column1 < 1 || Column1 > Width || Row1 < 1 || Row1 > Height) return {-1, -1};
  const Cell& C = Cells[static_cast<std::size_t>(Row1 - 1)][static_cast<std::size_t>(Column1 - 1)];
  return {C.Fore, C.Back};
}

// Both ends are inclusive and cut to the row; From beyond To clears nothing. Cleared cells take
// the current background, so erasing under a coloured background paints it.
void PtyScreen::ClearCells(int RowIndex, int From, int To) {
  if (RowIndex < 0 || RowIndex >= Height) return;
  From = std::max(From, 0);
  To = std::min(To, Width - 1);
  for (int X = From; X <= To; ++X) Cells[static_cast<std::size_t>(RowIndex)][static_cast<std::size_t>(X)] = Cell{" ", -1, Back};
}

void PtyScreen::ScrollUp(int From, int To, int Count) {
  for (int N = 0; N < Count; ++N) {
    // Goes downward so that each row is copied before it is overwritten; ScrollDown goes upward
    // for the same reason.
    for (int R = From; R < To; ++R) Cells[static_cast<std::size_t>(R)] = Cells[static_cast<std::size_t>(R) + 1];
    ClearCells(To, 0, Width - 1);
  }
}

void PtyScreen::ScrollDown(int From, int To, int Count) {
  for (int N = 0; N < Count; ++N) {
    for (int R = To; R > From; --R) Cells[static_cast<std::size_t>(R)] = Cells[static_cast<std::size_t>(R) - 1];
    ClearCells(From, 0, Width - 1);
  }
}

// Scrolls only on the region's last row. Below the region the cursor moves down and stops at the
// screen's last row. The column is left alone, so callers that need the line's start set it
// themselves.
void PtyScreen::LineFeed() {
  PendingWrap = false;
  if (Row == Bottom)
    ScrollUp(Top, Bottom, 1);
  else if (Row < Height - 1)
    ++Row;
}

// Wrapping is put off until the next glyph: on 80 columns the 80th character stays at column index
// 79 and sets PendingWrap, and the 81st moves to the next row first. Without this, filling the
// bottom right cell would scroll the screen at once.
void PtyScreen::Put(std::string Glyph) {
  if (PendingWrap) {
    Column = 0;
    LineFeed();
  }
  int F = Fore;
  // Bold shows the eight basic colours as their bright forms: red 1 is stored as 9. Fore itself
  // stays 1, so turning bold off brings plain red back.
  if (Bold && F >= 0 && F < 8) F += 8;
  Cells[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)] = Cell{Glyph, F, Back};
  LastGlyph = std::move(Glyph);
  if (Column == Width - 1)
    PendingWrap = true;
  else
    ++Column;
}

void PtyScreen::Sgr(const std::vector<int>& Args) {
  if (Args.empty()) {
    Fore = Back = -1;
    Bold = false;
    return;
  }
  // Codes apply from left to right: 0;1;31 resets, sets bold, then sets Fore to 1. An omitted code
  // arrives as -1 and counts as a reset.
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const int A = Args[I];
    if (A <= 0) {
      Fore = Back = -1;
      Bold = false;
    } else if (A == 1) {
      Bold = true;
    } else if (A == 22) {
      Bold = false;
    } else if (A >= 30 && A <= 37) {
      Fore = A - 30;
    } else if (A == 39) {
      Fore = -1;
    } else if (A >= 40 && A <= 47) {
      Back = A - 40;
    } else if (A == 49) {
      Back = -1;
    } else if (A >= 90 && A <= 97) {
      Fore = A - 90 + 8;
    } else if (A >= 100 && A <= 107) {
      Back = A - 100 + 8;
    } else if ((A == 38 || A == 48) && I + 1 < Args.size()) {
      int Value = -1;
      if (Args[I + 1] == 5 && I + 2 < Args.size()) {
        Value = Args[I + 2];
        I += 2;
      } else if (Args[I + 1] == 2) {
        I += 4;
      }
      (A == 38 ? Fore : Back) = Value;
    }
  }
}

void PtyScreen::Csi(char Final, const std::string& Params) {
  std::string Body = Params;
  char Prefix = 0;
  if (!Body.empty() && (Body[0] == '?' || Body[0] == '>' || Body[0] == '=' || Body[0] == '<')) {
    Prefix = Body[0];
    Body.erase(0, 1);
  }
  std::vector<int> Args;
  if (!Body.empty()) {
    std::size_t Start = 0;
    for (;;) {
      const std::size_t End = Body.find_first_of(";:", Start);
      const std::string Part = Body.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
      // An omitted parameter becomes -1: ";5" gives -1 and 5, which as a cursor position means row
      // 1, column 5.
      Args.push_back(Part.empty() ? -1 : std::atoi(Part.c_str()));
      if (End == std::string::npos) break;
      Start = End + 1;
    }
  }
  // Zero and omitted both give the default, so a move by 0 moves by 1. Erasing reads Args itself,
  // because 0 is a kind of its own there.
  auto Arg = [&](std::size_t I, int Default) { return I < Args.size() && Args[I] > 0 ? Args[I] : Default; };
  const int N = Arg(0, 1);

  if (Prefix == '?') {
    for (int Setting : Args) {
      if (Setting == 25) Visible = Final == 'h';
      if (Setting == 1049 || Setting == 1047 || Setting == 47) {
        // A non-empty MainScreen marks that the alternate screen is showing. Switching on twice
        // therefore doesn't overwrite the saved cells, and switching off without a saved screen
        // does nothing.
        if (Final == 'h' && MainScreen.empty()) {
          MainScreen = Cells;
          for (int R = 0; R < Height; ++R) ClearCells(R, 0, Width - 1);
        } else if (Final == 'l' && !MainScreen.empty()) {
          Cells = MainScreen;
          // The size may have changed while the alternate screen was up, and the other methods
          // index Cells by the current Height and Width.
          Cells.resize(static_cast<std::size_t>(Height));
          for (auto& Line : Cells) Line.resize(static_cast<std::size_t>(Width));
          MainScreen.clear();
        }
      }
    }
    return;
  }
  // Other private sequences can end in the same letters as public ones; one ending in 'm' must not
  // reach Sgr as colours.
  if (Prefix != 0) return;

  // Repeating goes through Put, which needs the flag to wrap before the first repeated glyph.
  if (Final != 'b') PendingWrap = false;
  switch (Final) {
    case 'A': Row = std::max(Row - N, 0); break;
    case 'B': Row = std::min(Row + N, Height - 1); break;
    case 'C': Column = std::min(Column + N, Width - 1); break;
    case 'D': Column = std::max(Column - N, 0); break;
    case 'E': Row = std::min(Row + N, Height - 1); Column = 0; break;
    case 'F': Row = std::max(Row - N, 0); Column = 0; break;
    case 'G': case '`': Column = std::clamp(N - 1, 0, Width - 1); break;
    case 'd': Row = std::clamp(N - 1, 0, Height - 1); break;
    case 'H': case 'f':
      Row = std::clamp(Arg(0, 1) - 1, 0, Height - 1);
      Column = std::clamp(Arg(1, 1) - 1, 0, Width - 1);
      break;
    case 'J': {
      const int Kind = Args.empty() || Args[0] < 0 ? 0 : Args[0];
      if (Kind == 0) {
        ClearCells(Row, Column, Width - 1);
        for (int R = Row + 1; R < Height; ++R) ClearCells(R, 0, Width - 1);
      } else if (Kind == 1) {
        for (int R = 0; R < Row; ++R) ClearCells(R, 0, Width - 1);
        ClearCells(Row, 0, Column);
      } else {
        for (int R = 0; R < Height; ++R) ClearCells(R, 0, Width - 1);
      }
      break;
    }
    case 'K': {
      const int Kind = Args.empty() || Args[0] < 0 ? 0 : Args[0];
      if (Kind == 0) ClearCells(Row, Column, Width - 1);
      else if (Kind == 1) ClearCells(Row, 0, Column);
      else ClearCells(Row, 0, Width - 1);
      break;
    }
    case 'X': ClearCells(Row, Column, Column + N - 1); break;
    case '@': {
      // Each insertion drops the last cell, and each deletion below adds a blank, so the row keeps
      // exactly Width cells.
      auto& Line = Cells[static_cast<std::size_t>(Row)];
      for (int I = 0; I < N; ++I) {
        Line.insert(Line.begin() + Column, Cell{" ", -1, Back});
        Line.pop_back();
      }
      break;
    }
    case 'P': {
      auto& Line = Cells[static_cast<std::size_t>(Row)];
      for (int I = 0; I < N && Column < Width; ++I) {
        Line.erase(Line.begin() + Column);
        Line.push_back(Cell{" ", -1, Back});
      }
      break;
    }
    case 'L': if (Row >= Top && Row <= Bottom) ScrollDown(Row, Bottom, N); Column = 0; break;
    case 'M': if (Row >= Top && Row <= Bottom) ScrollUp(Row, Bottom, N); Column = 0; break;
    case 'S': ScrollUp(Top, Bottom, N); break;
    case 'T': ScrollDown(Top, Bottom, N); break;
    case 'r':
      // 5;20 gives Top 4 and Bottom 19; no parameters give the full screen. Bottom is held at Top
      // or below it on the screen, so the region has at least one row.
      Top = std::clamp(Arg(0, 1) - 1, 0, Height - 1);
      Bottom = std::clamp(Arg(1, Height) - 1, Top, Height - 1);
      Row = Column = 0;
      break;
    case 'b': for (int I = 0; I < N; ++I) Put(LastGlyph); break;
    case 'm': Sgr(Args); break;
    case 's': SavedColumn = Column; SavedRow = Row; break;
    case 'u': Column = SavedColumn; Row = SavedRow; break;
    default: break;  // queries, modes and window operations change nothing shown
  }
}

void PtyScreen::Feed(std::string_view Bytes) {
  for (const char Raw : Bytes) {
    const auto Ch = static_cast<unsigned char>(Raw);
    switch (Mode) {
      case State::Escape:
        // Set first, so an unknown escape ends after this one byte and the text goes on.
        Mode = State::Text;
        switch (Ch) {
          case '[': Mode = State::Csi; Sequence.clear(); break;
          // The contents of all these strings are skipped alike, up to BEL or ESC with a
          // backslash.
          case ']': case 'P': case '^': case '_': Mode = State::Osc; break;
          case '(': case ')': case '*': case '+': Mode = State::Charset; break;
          case '7': SavedColumn = Column; SavedRow = Row; break;
          case '8': Column = SavedColumn; Row = SavedRow; PendingWrap = false; break;
          case 'D': LineFeed(); break;
          case 'E': Column = 0; LineFeed(); break;
          case 'M':
            PendingWrap = false;
            if (Row == Top) ScrollDown(Top, Bottom, 1);
            else if (Row > 0) --Row;
            break;
          case 'c':
            for (int R = 0; R < Height; ++R) ClearCells(R, 0, Width - 1);
            Row = Column = 0;
            Top = 0;
            Bottom = Height - 1;
            break;
          default: break;
        }
        continue;
      case State::Csi:
        if (Ch >= 0x40 && Ch <= 0x7E) {
          Mode = State::Text;
          Csi(static_cast<char>(Ch), Sequence);
        } else if (Ch == 0x1B) {
          Mode = State::Escape;
        } else {
          Sequence += static_cast<char>(Ch);
        }
        continue;
      case State::Osc:
        if (Ch == 0x07) Mode = State::Text;
        else if (Ch == 0x1B) Mode = State::OscEscape;
        continue;
      case State::OscEscape:
        // An ESC followed by anything but a backslash doesn't end the string.
        Mode = Ch == '\\' ? State::Text : State::Osc;
        continue;
      case State::Charset:
        Mode = State::Text;
        continue;
      case State::Text:
        break;
    }
    if (Utf8Left > 0 && (Ch & 0xC0) == 0x80) {
      Utf8 += static_cast<char>(Ch);
      if (--Utf8Left == 0) Put(Utf8);
      continue;
    }
    // An incomplete character is dropped here, and the byte that cut it short is handled on its
    // own.
    Utf8Left = 0;
    if (Ch == 0x1B) {
      Mode = State::Escape;
    } else if (Ch == '\r') {
      Column = 0;
      PendingWrap = false;
    } else if (Ch == '\n' || Ch == 0x0B || Ch == 0x0C) {
      LineFeed();
    } else if (Ch == '\b') {
      if (Column > 0) --Column;
      PendingWrap = false;
    } else if (Ch == '\t') {
      // Stops are eight columns apart: from 3 to 8, from 8 to 16. On 80 columns, 72 and beyond go
      // to 79.
      Column = std::min((Column / 8 + 1) * 8, Width - 1);
    } else if (Ch >= 0x20 && Ch < 0x7F) {
      Put(std::string(1, static_cast<char>(Ch)));
    } else if (Ch >= 0xC0 && Ch < 0xF8) {
      Utf8 = std::string(1, static_cast<char>(Ch));
      // The lead byte tells how many bytes must follow: 0xE2 waits for two, and Put gets the
      // character whole.
      Utf8Left = Ch >= 0xF0 ? 3 : Ch >= 0xE0 ? 2 : 1;
    }
  }
}

// ---- Process on a pseudo-terminal -------------------------------------------------

namespace {
// The monotonic clock keeps deadlines right when the system's time is changed.
int64_t NowMs() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1'000'000;
}

bool HasSetting(const PtyOptions& Options, const char* Name) {
  for (const auto& [Key, Value] : Options.Env)
    if (Key == Name) return true;
  return false;
}
}  // namespace

PtyProcess::~PtyProcess() {
  if (Running()) Kill();
  if (Master >= 0) close(Master);
}

bool PtyProcess::Start(const PtyOptions& Options) { return Launch(Options, nullptr); }

bool PtyProcess::StartFunction(const PtyOptions& Options, const std::function<int()>& Body) {
  return Launch(Options, &Body);
}

// An object serves for one child: Pid stays set after the child has ended, or after a failed exec,
// so a second start is refused.
bool PtyProcess::Launch(const PtyOptions& Options, const std::function<int()>* Body) {
  if (Pid > 0) {
    Failure = "already started";
    return false;
  }
  if (Body == nullptr && Options.Argv.empty()) {
    Failure = "no program given";
    return false;
  }
  // The child reports a failed chdir or exec through this pipe; a successful exec
  // closes it.
  int Report[2];
  if (pipe2(Report, O_CLOEXEC) != 0) {
    Failure = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  winsize Size{};
  Size.ws_col = static_cast<unsigned short>(Options.Columns);
  Size.ws_row = static_cast<unsigned short>(Options.Rows);
  int Fd = -1;
  const pid_t Child = forkpty(&Fd, nullptr, nullptr, &Size);
  if (Child < 0) {
    Failure = std::string("forkpty: ") + std::strerror(errno);
    close(Report[0]);
    close(Report[1]);
    return false;
  }
  if (Child == 0) {
    close(Report[0]);
    auto Fail = [&](const char* What) {
      // Saved first, because building the message may change errno.
      const int Error = errno;
      std::string Message = std::string(What) + ": " + std::strerror(Error);
      ssize_t Ignored = write(Report[1], Message.data(), Message.size());
      (void)Ignored;
      _exit(127);
    };
    if (!Options.Cwd.empty() && chdir(Options.Cwd.c_str()) != 0) Fail("chdir");
    if (!HasSetting(Options, "TERM")) setenv("TERM", "xterm-256color", 1);
    if (!HasSetting(Options, "LC_ALL")) setenv("LC_ALL", "C.UTF-8", 1);
    // The order counts: Unset can remove the defaults just set, and a name in both Unset and Env
    // ends up set.
    for (const std::string& Name : Options.Unset) unsetenv(Name.c_str());
    for (const auto& [Key, Value] : Options.Env) setenv(Key.c_str(), Value.c_str(), 1);
    // An ignored signal stays ignored across exec, so the child would inherit that from the test
    // process.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (Body != nullptr) {
      // The parent reads the report pipe until its end. Left open here, it would hold Launch up
      // until Body had finished.
      close(Report[1]);
      const int Code = (*Body)();
      std::fflush(nullptr);
      // Leaves without running the exit handlers and static destructors copied from the test
      // process.
      _exit(Code);
    }
    // The program finds the terminal and nothing else the test process has open (the
    // report pipe closes at exec).
    if (Report[1] > 3) close_range(3, static_cast<unsigned>(Report[1]) - 1, 0);
    // With Report[1] at 6, the line above closes 3 to 5 and this one 7 and up, so a failed exec
    // can still be reported.
    close_range(static_cast<unsigned>(std::max(Report[1], 2)) + 1, ~0U, 0);
    std::vector<char*> Args;
    for (const std::string& A : Options.Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    execvp(Args[0], Args.data());
    Fail("exec");
  }
  // The parent's own copy of the write end would keep the read loop below from ever seeing the
  // end.
  close(Report[1]);
  Pid = Child;
  Master = Fd;
  // Write counts on this: with the terminal full it gets EAGAIN and can read the child's output
  // instead of blocking.
  fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  Model = PtyScreen(Options.Columns, Options.Rows);

  std::string Message;
  char Buffer[256];
  for (ssize_t N; (N = read(Report[0], Buffer, sizeof Buffer)) != 0;) {
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) break;
    Message.append(Buffer, static_cast<std::size_t>(N));
  }
  close(Report[0]);
  if (!Message.empty()) {
    Failure = Message;
    // The child has reported and is exiting, so the blocking wait is short and leaves no zombie.
    Reap(true);
    return false;
  }
  return true;
}

// Plain keeps newlines, tabs and printable bytes, and drops carriage returns and other controls.
// Cursor moves leave no trace in it, so texts drawn in different places run together.
void PtyProcess::Take(const char* Bytes, std::size_t Count) {
  Raw.append(Bytes, Count);
  Model.Feed(std::string_view(Bytes, Count));
  // States: 0 text, 1 after ESC, 2 in CSI, 3 in a string (OSC), 4 ESC inside a string,
  // 5 charset designation.
  for (std::size_t I = 0; I < Count; ++I) {
    const auto Ch = static_cast<unsigned char>(Bytes[I]);
    switch (PlainState) {
      case 0:
        if (Ch == 0x1B) PlainState = 1;
        else if (Ch == '\n' || Ch == '\t' || Ch >= 0x20) Plain += static_cast<char>(Ch);
        break;
      case 1:
        PlainState = Ch == '[' ? 2 : (Ch == ']' || Ch == 'P' || Ch == '_' || Ch == '^') ? 3
                   : (Ch == '(' || Ch == ')' || Ch == '*' || Ch == '+') ? 5 : 0;
        break;
      case 2:
        if (Ch >= 0x40 && Ch <= 0x7E) PlainState = 0;
        break;
      case 3:
        if (Ch == 0x07) PlainState = 0;
        else if (Ch == 0x1B) PlainState = 4;
        break;
      case 4: PlainState = Ch == '\\' ? 0 : 3; break;
      default: PlainState = 0; break;
    }
  }
}

int PtyProcess::ReadSome(int TimeoutMs) {
  if (Master < 0 || Closed) return -1;
  pollfd P{Master, POLLIN, 0};
  const int Ready = poll(&P, 1, std::max(TimeoutMs, 0));
  // A failed poll, such as one interrupted by a signal, counts as nothing read; the callers' own
  // deadlines decide whether to try again.
  if (Ready <= 0) return 0;
  char Buffer[65536];
  const ssize_t N = read(Master, Buffer, sizeof Buffer);
  if (N > 0) {
    Take(Buffer, static_cast<std::size_t>(N));
    return static_cast<int>(N);
  }
  if (N < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // EIO: every holder of the terminal's other side has closed it.
  Closed = true;
  return -1;
}

// Five seconds are the limit for the whole text. After that, or on another error, the rest is not
// sent and the caller isn't told.
void PtyProcess::Write(std::string_view Bytes) {
  std::size_t Done = 0;
  const int64_t Deadline = NowMs() + 5000;
  while (Done < Bytes.size() && Master >= 0 && NowMs() < Deadline) {
    const ssize_t N = write(Master, Bytes.data() + Done, Bytes.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
    } else if (N < 0 && (errno == EAGAIN || errno == EINTR)) {
      ReadSome(10);  // the child may be blocked writing to us
    } else {
      break;
    }
  }
}

void PtyProcess::ReadFor(int TimeoutMs) {
  const int64_t Deadline = NowMs() + TimeoutMs;
  for (int64_t Left; (Left = Deadline - NowMs()) > 0;)
    if (ReadSome(static_cast<int>(Left)) < 0) break;
}

bool PtyProcess::WaitForText(std::string_view Text, int TimeoutMs) {
  // Plain holds everything since the start, so a text that was shown earlier and is gone from the
  // screen matches at once.
  return WaitUntil([&] { return Model.Contains(Text) || Plain.find(Text) != std::string::npos; }, TimeoutMs);
}

// Done is checked before the first read, so a timeout of 0 still tests it once. Reads last at most
// 100 ms, so a condition that doesn't depend on output is noticed too.
bool PtyProcess::WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  const int64_t Deadline = NowMs() + TimeoutMs;
  for (;;) {
    if (Done()) return true;
    const int64_t Left = Deadline - NowMs();
    if (Left <= 0) return false;
    // Once the terminal is closed nothing more can come.
    if (ReadSome(static_cast<int>(std::min<int64_t>(Left, 100))) < 0) return Done();
  }
}

void PtyProcess::Reap(bool Block) {
  // Once collected, the process number may belong to another process, so it isn't waited for
  // again.
  if (Pid <= 0 || Exited) return;
  int Status = 0;
  pid_t R;
  do R = waitpid(Pid, &Status, Block ? 0 : WNOHANG);
  while (R < 0 && errno == EINTR);
  if (R != Pid) return;
  Exited = true;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
}

int PtyProcess::WaitExit(int TimeoutMs) {
  const int64_t Deadline = NowMs() + TimeoutMs;
  while (!Exited && Pid > 0) {
    Reap(false);
    if (Exited) break;
    const int64_t Left = Deadline - NowMs();
    if (Left <= 0) {
      Kill();
      return -1;
    }
    // Keep reading: a child blocked on a full terminal would never end.
    if (ReadSome(static_cast<int>(std::min<int64_t>(Left, 20))) < 0) {
      // The terminal is closed; the child is ending.
      timespec Pause{0, 5'000'000};
      // ReadSome returns at once on a closed terminal, so without the pause this loop would spin
      // until the child ends.
      nanosleep(&Pause, nullptr);
    }
  }
  // What the child wrote before it ended is still in the terminal.
  while (ReadSome(30) > 0) {
  }
  // Still the initial -1 when no child was started.
  return ExitCode;
}

void PtyProcess::Kill() {
  if (Pid <= 0 || Exited) return;
  // The child leads a session and process group of its own: end it and its children.
  kill(-Pid, SIGKILL);
  kill(Pid, SIGKILL);
  Reap(true);
  // Replaces the 137 that Reap derived from SIGKILL, so -1 stands for an end forced from here.
  ExitCode = -1;
}

void PtyProcess::CloseTerminal() {
  if (Master < 0) return;
  close(Master);
  // With -1 here Write, Resize and Modes do nothing, and the destructor doesn't close the
  // descriptor a second time. The child still has to be waited for.
  Master = -1;
  Closed = true;
}

void PtyProcess::Resize(int Columns, int Rows) {
  if (Master < 0) return;
  winsize Size{};
  Size.ws_col = static_cast<unsigned short>(Columns);
  Size.ws_row = static_cast<unsigned short>(Rows);
  // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes.
  // The model follows at once, so output still unread is applied at the new size.
  ioctl(Master, TIOCSWINSZ, &Size);
  Model.Resize(Columns, Rows);
}

bool PtyProcess::Modes(struct termios& Out) const { return Master >= 0 && tcgetattr(Master, &Out) == 0; }

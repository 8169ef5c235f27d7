// SPDX-License-Identifier: MIT
// A visit to the wall by a caller on a VT-style terminal (libvterm, as xterm behaves:
// UTF-8, its own answer to the ANSI probe, Backspace sent as DEL): at every prompt of
// the visit the caller's terminal shows the page the sysop's screen shows, row for row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vterm.h>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/line/LineFilter.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Video.h"
#include "platform/text/Cp437.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/Wall.h"

namespace {
using namespace std::string_literals;

std::string TrimRight(std::string Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

constexpr int Rows = 24;  // a VT terminal's screen; the door's window is rows 1-23
constexpr int Columns = 80;

class VtCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Enter();
    std::filesystem::create_directory(Dir / "node1");
    Dir.Write("door.cfg", "GAP\r\nnode1\r\n\r\n\r\n0\r\n");
    std::vector<std::string> DoorSys(38, "0");
    DoorSys[0] = "COM1:";
    DoorSys[1] = "38400";
    DoorSys[3] = "1";
    DoorSys[9] = "Vera T Caller";
    DoorSys[14] = "50";
    DoorSys[18] = "60";
    DoorSys[19] = "GR";
    std::string Bytes;
    for (const std::string& L : DoorSys) Bytes += L + "\r\n";
    Dir.Write("node1/DOOR.SYS", Bytes);
    Dir.Write("qvane.cfg", "11\r\n14\r\n13\r\n10\r\ntitle.ans\r\ntitle.asc\r\n");
    // A title in colours and box drawing, its lines short of the right-hand edge.
    Dir.Write("title.ans", "\x1b[1;33m\xc9"s + std::string(40, '\xcd') + "\xbb\r\n\xba\x1b[0;36m  The Wall  \xb0\xb1\xb2" +
                               std::string(25, ' ') + "\x1b[1;33m\xba\r\n\xc8" + std::string(40, '\xcd') +
                               "\xbc\x1b[0m\r\n");
    std::vector<std::array<std::string, 6>> Entries = NumberedEntries(1, 4);
    Entries[1][2] = "\xda\xc4\xc4\xbf box \xb3 shades \xb0\xb1\xb2\xdb " + std::string(45, '=');  // 75 columns
    Dir.Write("Wall.dat", WallBytes(Entries));
    SetCommandLine({"door.cfg"});

    Term = vterm_new(Rows, Columns);
    vterm_set_utf8(Term, 1);
    // The terminal's answers (the cursor report the probe asks for) go to the door.
    vterm_output_set_callback(
        Term, [](const char* Answer, std::size_t Length, void* User) {
          MemoryLineQueue(*static_cast<MemoryLine*>(User), std::string_view(Answer, Length));
        },
        &Line);
    Screen = vterm_obtain_screen(Term);
    vterm_screen_reset(Screen, 1);
    // The line as the door opens it for a caller whose terminal speaks UTF-8.
    Filtered = StackLineFilters(MemoryLineSeam(Line), false, Utf8Choice::Always);
    AttachCallerLine(1, Filtered);
  }

  void TearDown() override {
    DetachCallerLine(1);
    Filtered.Close(Filtered.Ctx);
    vterm_free(Term);
  }

  // Hands what the door has sent to the terminal.
  void Show() {
    std::string& Sent = MemoryLineSent(Line);
    vterm_input_write(Term, Sent.data(), Sent.size());
    Sent.clear();
  }

  // The terminal is fed as the door sends, as often as a real one would read.
  void PumpEvery(int64_t Ms) {
    FakeClockAfterMs(Ms, [this, Ms] {
      Show();
      PumpEvery(Ms);
    });
  }

  std::string TerminalRow(int Row) const {
    std::string Text;
    for (int Column = 0; Column < Columns; ++Column) {
      VTermScreenCell Cell{};
      vterm_screen_get_cell(Screen, VTermPos{Row - 1, Column}, &Cell);
      AppendUtf8(Text, Cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(Cell.chars[0]));
    }
    return TrimRight(Text);
  }

  static std::string SysopRow(int Row) {
    const uint8_t* Mem = VideoMemory(ColorTextSegment);
    std::string Text;
    for (int Column = 0; Column < Columns; ++Column) AppendUtf8(Text, Cp437ToUnicode(Mem[(Row - 1) * 160 + Column * 2]));
    return TrimRight(Text);
  }

  // The sysop's rows 1-23 and cursor on the caller's screen as the visit stands now,
  // Shift rows lower: text that has scrolled since the last clear screen stands lower
  // on a terminal taller than the door's 23-row window, by the rows it has more.
  void ExpectSamePage(const std::string& When, int Shift, bool Cursor = true) {
    SCOPED_TRACE(When);
    Show();
    std::string Sysop, Caller;
    for (int Row = 1; Row <= 23; ++Row) {
      Sysop += SysopRow(Row) + "\n";
      Caller += TerminalRow(Row + Shift) + "\n";
    }
    EXPECT_EQ(Caller, Sysop);
    if (!Cursor) return;
    VTermPos At{};
    vterm_state_get_cursorpos(vterm_obtain_state(Term), &At);
    // The window starts at the top-left corner, so its cursor is the screen's.
    EXPECT_EQ(At.row + 1, ConsoleWhereY() + Shift);
    EXPECT_EQ(At.col + 1, ConsoleWhereX());
  }

  TempDir Dir;
  MemoryLine Line;
  CallerLine Filtered;
  VTerm* Term = nullptr;
  VTermScreen* Screen = nullptr;
};

TEST_F(VtCaller, TheCallerSeesTheSysopsPageRowForRow) {
  // Each step's keys are typed at a prompt, after the page before them has been compared.
  // The dialogue follows the menu on row 23, so it scrolls from its first line on.
  const int Scrolled = Rows - 23;
  struct Step {
    const char* Page;  // what the screens show when the keys are typed
    int Shift;
    std::string Keys;
  };
  const std::vector<Step> Steps = {
      {"the newest page", 0, "P"},
      {"the page before", 0, "N"},
      {"the newest page again", 0, "A"},
      {"the entry dialogue", Scrolled, "Kilroy wax\x7fs here\r"},
      {"one line typed", Scrolled, "\x7f\x7f" "ab\x7f\x7f\x7f" "\r\n"},
      {"erased back past the start", Scrolled, "\xe2\x94\x80\xe2\x95\x90 boxes typed \xe2\x82\xac" "\r"},
      {"three lines typed", Scrolled, "\r\r"},
      {"the save question", Scrolled, "Y"},
      {"the page with the new entry", 0, "Q"},
  };
  std::size_t Next = 0;
  std::function<void()> RunStep = [&] {
    ExpectSamePage(Steps[Next].Page, Steps[Next].Shift);
    MemoryLineQueue(Line, Steps[Next].Keys);
    if (++Next < Steps.size()) FakeClockAfterMs(StepGapMs, RunStep);
  };
  PumpEvery(20);
  FakeClockAfterMs(StepGapMs, RunStep);
  int Code = -1;
  try {
    WallMain();
  } catch (const ProgramEnd& End) {
    Code = End.Code;
  }
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(Next, Steps.size());
  RunServicePasses(4);
  // The door's shutdown has given the local screen back, its cursor with it.
  ExpectSamePage("the farewell", Scrolled, false);
  // The typed lines arrived as the caller's screen showed them.
  EXPECT_NE(Dir.Read("Wall.dat").find("Kilroy was here\r\n\r\n\xc4\xcd boxes typed \r\n\r\n\r\nVera T Caller\r\n"),
            std::string::npos)
      << Dir.Read("Wall.dat");
}
}  // namespace

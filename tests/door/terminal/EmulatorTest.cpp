/*
 * Runs the local terminal emulator over a table of byte strings and checks the cursor, colour,
 * screen cells and unfinished sequence that each one leaves. Prepare sets up the screen,
 * WriteBytes or LocalWriteChar feeds the input, and Check compares the result. The same table is
 * used again with the input cut at each possible point, because the emulator keeps a partial
 * sequence in PendingEscape between writes. The remaining tests cover state that lasts across
 * writes and the 255-byte limit on a sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "support/DoorScreen.h"

namespace {
// Expected text at a window position (the text window starts at screen row 1, so
// window and screen rows agree); Attr -1 leaves the attribute unchecked.
struct Cell {
  int Column, Row;
  std::string Text;
  int Attr = -1;
};

// The table fills these members by position: input, starting column, row and colour, then the
// column, row and colour expected afterwards. The defaults of Cells and Pending let a case that
// changes no text and leaves no partial sequence stop after Attr.
struct Case {
  const char* Name;
  std::string Input;
  int StartColumn = 5, StartRow = 5;
  uint8_t StartAttr = 7;
  int Column, Row;  // cursor afterwards
  int Attr;         // TextAttr afterwards
  std::vector<Cell> Cells = {};
  std::size_t Pending = 0;  // bytes of PendingEscape afterwards
};

constexpr char Esc = '\x1B';
// A string and not a character, so that E + "[A" joins text; a char added to a literal would move
// the pointer instead.
const std::string E(1, Esc);

// The window is filled with '.' and the status rows with '#', so clearing and any
// write outside the window show.
void Prepare(const Case& C) {
  // The reset comes first, as the fills and the cursor position would be lost under it. Some cases
  // end with a partial sequence or a saved position, so the next case also relies on the reset to
  // start without them.
  ResetDoorScreen();
  FillRows(1, 23, '.');
  FillRows(24, 25, '#', 0x70);
  ConsoleGotoXY(C.StartColumn, C.StartRow);
  TextAttr = C.StartAttr;
}

// Short strings hold 255 bytes; longer input goes in several writes.
void WriteBytes(std::string_view Bytes) {
  // A cut may fall inside a sequence, which is harmless as long as the emulator carries the
  // unfinished part over to the next write.
  for (std::size_t At = 0; At < Bytes.size(); At += 255) LocalWrite(Str255(Bytes.substr(At, 255)));
}

void Check(const Case& C) {
  SCOPED_TRACE(C.Name);
  EXPECT_EQ(ConsoleWhereX(), C.Column);
  EXPECT_EQ(ConsoleWhereY(), C.Row);
  EXPECT_EQ(TextAttr, C.Attr);
  // Catches a sequence that acted properly but was not dropped, which would swallow the start of
  // the next text.
  EXPECT_EQ(PendingEscape.Length(), C.Pending);
  for (const Cell& Want : C.Cells) {
    EXPECT_EQ(ScreenRow(Want.Row, Want.Column, static_cast<int>(Want.Text.size())), Want.Text)
        << "at " << Want.Column << "," << Want.Row;
    if (Want.Attr < 0) continue;
    for (int I = 0; I < static_cast<int>(Want.Text.size()); ++I)
      EXPECT_EQ(ScreenAttr(Want.Column + I, Want.Row), Want.Attr) << "at " << Want.Column + I << "," << Want.Row;
  }
  // Checked after every case: no cursor movement, clearing or scrolling may reach the status rows
  // below the window.
  EXPECT_EQ(ScreenRow(24), std::string(80, '#'));
  EXPECT_EQ(ScreenRow(25), std::string(80, '#'));
}

const std::string Dots80(80, '.');
const std::string Blanks80(80, ' ');

// Moves are computed in 8 bits and ignored when they land outside the window: 253 right from
// column 5 is 258, which wraps to column 2, while 19 down from row 5 is 24 and leaves the cursor
// alone. Colours work on the current attribute: from 7, "1" gives 15 and "31" then gives 12, but
// grey is ORed in, so 0x12 with "37;47" becomes 0x17 and then 0x77. An unknown final byte ends the
// sequence, so of "[?25h" the "25h" is shown as text.
std::vector<Case> Cases() {
  return {
      // Sequences without parameters.
      {"up", E + "[A", 5, 5, 7, 5, 4, 7},
      {"down", E + "[B", 5, 5, 7, 5, 6, 7},
      {"right", E + "[C", 5, 5, 7, 6, 5, 7},
      {"left", E + "[D", 5, 5, 7, 4, 5, 7},
      {"home", E + "[H", 5, 5, 7, 1, 1, 7},
      {"home F", E + "[F", 5, 5, 7, 1, 1, 7},
      {"up at the top does not clamp", E + "[A", 5, 1, 7, 5, 1, 7},
      {"down below the window", E + "[B", 5, 23, 7, 5, 23, 7},
      {"right at the edge", E + "[C", 80, 5, 7, 80, 5, 7},
      {"left in column 1", E + "[D", 1, 5, 7, 1, 5, 7},
      {"clear to end of row", E + "[K", 5, 5, 0x1E, 5, 5, 0x1E,
       {{1, 5, "....", 7}, {5, 5, std::string(76, ' '), 0x1E}, {1, 6, Dots80}}},
      {"K with a parameter does nothing", E + "[0K", 5, 5, 7, 5, 5, 7, {{1, 5, Dots80}}},
      {"restore before any save", E + "[u", 9, 9, 7, 1, 1, 7},
      {"save, move, restore", E + "[s" + E + "[H" + E + "[u", 12, 7, 7, 12, 7, 7},
      {"unknown final after the bracket is dropped with its byte", E + "[?25h", 5, 5, 7, 8, 5, 7,
       {{5, 5, "25h."}}},
      {"semicolon right after the bracket", E + "[;10H", 5, 5, 7, 8, 5, 7, {{5, 5, "10H."}}},

      // Cursor placement with parameters.
      {"row only", E + "[5H", 9, 9, 7, 1, 5, 7},
      {"row and empty column", E + "[5;H", 3, 3, 7, 3, 3, 7},
      {"row and column", E + "[5;10H", 3, 3, 7, 10, 5, 7},
      {"row and column with F", E + "[3;4F", 9, 9, 7, 4, 3, 7},
      {"two semicolons", E + "[5;;3H", 9, 9, 7, 9, 9, 7},
      {"row outside the window", E + "[24;1H", 9, 9, 7, 9, 9, 7},
      {"column outside the window", E + "[2;81H", 9, 9, 7, 9, 9, 7},
      {"row 0", E + "[0;4H", 9, 9, 7, 9, 9, 7},
      {"only the low 8 bits count", E + "[257;258H", 9, 9, 7, 2, 1, 7},
      {"256 is 0", E + "[256H", 9, 9, 7, 9, 9, 7},
      {"up by more than the row", E + "[10A", 5, 3, 7, 5, 3, 7},
      {"up by 0", E + "[0A", 5, 5, 7, 5, 5, 7},
      {"up 3", E + "[3A", 5, 5, 7, 5, 2, 7},
      {"down 2", E + "[2B", 5, 5, 7, 5, 7, 7},
      {"down past the bottom", E + "[19B", 5, 5, 7, 5, 5, 7},
      {"right 4", E + "[4C", 5, 5, 7, 9, 5, 7},
      {"left 3 from column 3", E + "[3D", 3, 5, 7, 3, 5, 7},
      {"left 2", E + "[2D", 5, 5, 7, 3, 5, 7},
      {"only the first number of a move counts", E + "[2;7C", 5, 5, 7, 7, 5, 7},
      {"a move wrapping through 256 lands inside", E + "[253C", 5, 5, 7, 2, 5, 7},
      {"unknown final with parameters", E + "[5z", 5, 5, 7, 5, 5, 7, {{5, 5, "."}}},
      {"s with a parameter does nothing", E + "[1s" + E + "[H" + E + "[u", 12, 7, 7, 1, 1, 7},

      // Erasing.
      {"clear window", E + "[2J", 5, 5, 0x1E, 1, 1, 0x1E, {{1, 1, Blanks80, 0x1E}, {1, 23, Blanks80, 0x1E}}},
      {"form feed clears", "\x0C", 5, 5, 0x1E, 1, 1, 0x1E, {{1, 1, Blanks80, 0x1E}, {1, 23, Blanks80, 0x1E}}},
      {"J only with 2", E + "[2;5J", 5, 5, 7, 1, 1, 7, {{1, 12, Blanks80}}},
      {"bare J", E + "[J", 5, 5, 7, 5, 5, 7, {{1, 1, Dots80}, {1, 23, Dots80}}},
      {"0J", E + "[0J", 5, 5, 7, 5, 5, 7, {{1, 1, Dots80}, {1, 23, Dots80}}},
      {"1J", E + "[1J", 5, 5, 7, 5, 5, 7, {{1, 1, Dots80}, {1, 23, Dots80}}},

      // Colour.
      {"bare m", E + "[m", 5, 5, 0x1E, 5, 5, 0x1E},
      {"reset", E + "[0m", 5, 5, 0x9F, 5, 5, 7},
      {"empty parameter reads as 0", E + "[1;m", 5, 5, 0x1E, 5, 5, 7},
      {"bright red", E + "[1;31m", 5, 5, 7, 5, 5, 12},
      {"black keeps brightness", E + "[30m", 5, 5, 15, 5, 5, 8},
      {"black background keeps blink", E + "[40m", 5, 5, 0x9F, 5, 5, 0x8F},
      {"grey ORs", E + "[37;47m", 5, 5, 0x12, 5, 5, 0x77},
      {"every foreground", E + "[31m" + E + "[32m" + E + "[33m", 5, 5, 0x1F, 5, 5, 0x1E},
      {"blink bright blue on grey", E + "[1;5;34;47m", 5, 5, 0, 5, 5, 0xF9},
      {"background codes in PC order", E + "[41m", 5, 5, 7, 5, 5, 0x47},
      {"magenta on cyan", E + "[35;46m", 5, 5, 7, 5, 5, 0x35},
      {"unknown parameters change nothing", E + "[4;7;39;49m", 5, 5, 0x1E, 5, 5, 0x1E},
      {"text after a colour takes it", E + "[0;1;33;44mX", 5, 5, 7, 6, 5, 0x1E, {{5, 5, "X", 0x1E}}},
      {"the door's colour sequence", E + "[0;5;1;31;40m", 5, 5, 0x17, 5, 5, 0x8C},

      // ESC not followed by "[".
      {"ESC and a letter show", E + "x", 5, 5, 7, 7, 5, 7, {{5, 5, "\x1Bx."}}},
      {"ESC ESC shows one glyph, the second starts over", E + E + "[C", 5, 5, 7, 7, 5, 7, {{5, 5, "\x1B.."}}},
      {"ESC ESC then clear", E + E + "[2J", 5, 5, 7, 1, 1, 7, {{1, 5, Blanks80}}},
      {"a TAB after ESC is a glyph", E + "\t", 5, 5, 7, 7, 5, 7, {{5, 5, "\x1B\t."}}},
      {"a CR after ESC is still a carriage return", E + "\r", 5, 5, 7, 1, 5, 7, {{5, 5, "\x1B."}}},
      {"ESC alone waits", E, 5, 5, 7, 5, 5, 7, {{5, 5, "."}}, 1},
      {"ESC [ waits", E + "[", 5, 5, 7, 5, 5, 7, {{5, 5, "."}}, 2},
      {"parameters wait", E + "[12;3", 5, 5, 7, 5, 5, 7, {{5, 5, "."}}, 6},

      // Control bytes.
      {"NUL shows nothing", std::string(1, '\0') + "a", 5, 5, 7, 6, 5, 7, {{5, 5, "a."}}},
      {"BS erases left", "\x08", 5, 5, 7, 4, 5, 7, {{3, 5, ". ."}}},
      {"DEL erases left", "\x7F", 5, 5, 7, 4, 5, 7, {{3, 5, ". ."}}},
      {"BS in column 1", "\x08", 1, 5, 7, 1, 5, 7, {{1, 5, ".."}}},
      {"BS in column 80 erases column 79", "\x08", 80, 5, 7, 79, 5, 7, {{78, 5, ". ."}}},
      {"TAB from column 1", "\t", 1, 5, 7, 9, 5, 7, {{1, 5, "        ."}}},
      {"TAB from column 8", "\t", 8, 5, 7, 9, 5, 7, {{7, 5, ". ."}}},
      {"TAB from column 9", "\t", 9, 5, 7, 17, 5, 7, {{9, 5, "        ."}}},
      {"TAB from column 73 wraps", "\t", 73, 5, 7, 1, 6, 7, {{72, 5, ".        "}, {1, 6, "."}}},
      {"TAB from column 80", "\t", 80, 5, 7, 1, 6, 7, {{80, 5, " "}}},
      {"other control bytes show", "\x01\x1A", 5, 5, 7, 7, 5, 7, {{5, 5, "\x01\x1A."}}},
      {"CR LF", "ab\r\n", 5, 5, 7, 1, 6, 7, {{5, 5, "ab."}}},
      {"LF on the bottom row scrolls", "\n", 5, 23, 0x1E, 5, 23, 0x1E,
       {{1, 22, Dots80}, {1, 23, Blanks80, 0x1E}}},
      {"bytes above 127 are glyphs", "\xB0\xDB", 5, 5, 7, 7, 5, 7, {{5, 5, "\xB0\xDB"}}},
  };
}
}  // namespace

TEST(LocalEmulator, EdgeCases) {
  for (const Case& C : Cases()) {
    Prepare(C);
    WriteBytes(C.Input);
    Check(C);
  }
}

// A sequence split over several writes, at any point, has the effect of one write.
TEST(LocalEmulator, SplitWritesActAsOne) {
  for (const Case& C : Cases()) {
    Prepare(C);
    WriteBytes(C.Input);
    // The screen after a single write is the reference for the split writes below. It takes in all
    // 4000 bytes, so it also catches differences outside the cells a case lists.
    const std::string Whole = ScreenBytes4000();
    // Both parts are never empty: a four-byte input such as a clear screen is cut after 1, 2 and 3
    // bytes, and a single byte is not cut at all.
    for (std::size_t Split = 1; Split < C.Input.size(); ++Split) {
      Prepare(C);
      WriteBytes(std::string_view(C.Input).substr(0, Split));
      WriteBytes(std::string_view(C.Input).substr(Split));
      SCOPED_TRACE(Split);
      Check(C);
      EXPECT_EQ(ScreenBytes4000(), Whole) << C.Name;
    }
    // Byte by byte is the finest split, and it goes through LocalWriteChar directly.
    Prepare(C);
    for (char Ch : C.Input) LocalWriteChar(static_cast<uint8_t>(Ch));
    Check(C);
  }
}

// A sequence left unfinished carries over into whatever is written next.
TEST(LocalEmulator, UnfinishedSequenceContinuesWithTheNextWrite) {
  ResetDoorScreen();
  // The cut falls inside the number 31. The digits must be joined again to give bright red, 8 + 4
  // = 12, and the R after the final "m" already takes that colour.
  LocalWrite(E + "[1;3");
  LocalWrite("1mR");
  EXPECT_EQ(TextAttr, 12);
  EXPECT_EQ(ScreenRow(1, 1, 2), "R ");
  EXPECT_EQ(ScreenAttr(1, 1), 12);
}

TEST(LocalEmulator, BellSoundsAndLeavesNoMark) {
  ResetDoorScreen();
  // The test looks at the difference, since earlier output in the same process may have rung the
  // bell too.
  const uint32_t Before = ConsoleBellCount();
  LocalWrite("\x07");
  EXPECT_EQ(ConsoleBellCount(), Before + 1);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ScreenRow(1, 1, 1), " ");
}

// The parameter text holds at most 255 bytes; digits and ";" beyond are lost, and the
// final byte still acts on what was kept.
TEST(LocalEmulator, ParametersBeyond255BytesAreLost) {
  ResetDoorScreen();
  TextAttr = 0x1E;
  // ESC "[2" and 252 ";" fill the 255 bytes; the "5" that would set blink is lost.
  LocalWrite(E + "[2" + std::string(252, ';'));
  ASSERT_EQ(PendingEscape.Length(), 255u);
  LocalWrite("5");
  EXPECT_EQ(PendingEscape.Length(), 255u);
  LocalWrite("mZ");
  EXPECT_EQ(TextAttr, 7);  // the empty parameters read as 0
  EXPECT_EQ(PendingEscape.Length(), 0u);
  EXPECT_EQ(ScreenRow(1, 1, 2), "Z ");  // nothing of the sequence shows

  ResetDoorScreen();
  // A long run of digits is cut too: 253 zeros are kept, the "3" is lost.
  ConsoleGotoXY(10, 10);
  // Goes through WriteBytes because the 304 bytes do not fit one short string. ESC, "[" and 253
  // zeros make up the 255 kept bytes; had the "3" been kept, the cursor would be in row 7.
  WriteBytes(E + "[" + std::string(300, '0') + "3A");
  EXPECT_EQ(ConsoleWhereY(), 10);  // the "3" was lost: up by 0
  EXPECT_EQ(PendingEscape.Length(), 0u);
}

// The saved position is window-relative and survives across writes.
TEST(LocalEmulator, SavedPositionIsKeptBetweenWrites) {
  ResetDoorScreen();
  ConsoleGotoXY(30, 12);
  LocalWrite(E + "[s");
  EXPECT_EQ(SavedColumn, 30);
  EXPECT_EQ(SavedRow, 12);
  // Clearing sends the cursor home and the letters move it on, so the restore below can reach
  // column 30, row 12 just from the saved values.
  LocalWrite(E + "[2J" + "abc");
  LocalWrite(E + "[u*");
  EXPECT_EQ(ScreenRow(12, 30, 1), "*");
  EXPECT_EQ(ConsoleWhereX(), 31);
}

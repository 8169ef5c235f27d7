// SPDX-License-Identifier: MIT
// The wall's main flow: title, security gate, pages and menu, settings file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/startup/DoorInfo.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/Wall.h"
#include "wall/WallStore.h"

namespace {
// Runs the whole wall program against files in a temporary directory and checks the screens, the
// fake clock, the exit code and the bytes left on disk. A test first writes Wall.dat and, where
// needed, qvane.cfg and title files, then calls RunWall with a caller name and key steps.
// Script.Shots then holds one screen per step, taken as that step begins, so the effect of step 0
// is seen in shot 1. Screens between steps, such as the title or the credits, are caught by
// callbacks that have to be queued on the fake clock before RunWall starts.
class WallFlow : public ::testing::Test {
 protected:
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};

// The authors of the entries on a page, top to bottom.
std::vector<int> ShownAuthors(const ScreenShot& Shot) {
  std::vector<int> Authors;
  // Only signature rows of the form "Author N" count, so a page ending in an entry by "Ann Reader"
  // gives a shorter list. The number starts at index 7, just after "Author "; std::stoi throws if
  // anything but a number follows.
  for (int Row = 1; Row <= 23; ++Row)
    if (Shot.Line(Row).rfind("Author ", 0) == 0) Authors.push_back(std::stoi(Shot.Line(Row).substr(7)));
  return Authors;
}

// Returns the full row rather than the matched part, so a comparison also fails when (P)rev. or
// (N)ext. is offered wrongly. Find gives 0 when the text is not on the screen.
std::string MenuLine(const ScreenShot& Shot) { return Shot.Line(Shot.Find("(A)dd to Wall.")); }

const std::string MenuAll = "(A)dd to Wall. (P)rev. (N)ext. (Q)uit.";
const std::string MenuPrev = "(A)dd to Wall. (P)rev. (Q)uit.";
const std::string MenuNext = "(A)dd to Wall. (N)ext. (Q)uit.";
const std::string MenuPlain = "(A)dd to Wall. (Q)uit.";

// Both ends are included: Range(18, 20) is 18, 19, 20. A From above To gives an empty list.
std::vector<int> Range(int From, int To) {
  std::vector<int> R;
  for (int K = From; K <= To; ++K) R.push_back(K);
  return R;
}

// The screen a title file shows, taken during the title's pause.
ScreenShot TitleScreen;
// Call this before RunWall, since the callback fires 1000 ms of fake time after it is queued.
// TitleScreen is shared by the tests in this program, so if the callback did not run it would
// still hold the shot of an earlier test.
void TakeTitleScreenDuringPause() {
  FakeClockAfterMs(1000, [] { TitleScreen = ScreenShot::Take(); });
}
}  // namespace

// Steps and Pages run in parallel: Pages[I] is the screen before Steps[I] acts, so both need the
// same length. The page left by the last moving key is checked at the quitting step.
struct PageCase {
  // Shown as the case name in test output.
  friend void PrintTo(const PageCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  int Count;
  std::vector<std::string> Steps;                               // the last one quits
  std::vector<std::pair<std::vector<int>, std::string>> Pages;  // shown as each step begins
};

// Builds 20 steps and 20 pages. The wall opens on 18 to 20; each P moves one entry back, so the
// 1st gives 17 to 19, the 16th gives 2 to 4 and the 17th gives 1 to 3. The loop covers the 16
// pages where both directions are open. The 18th P meets the top, and N then leads to 2 to 4,
// which is what Q finds.
PageCase TwentyEntries() {
  std::vector<std::string> TwentySteps(18, "P");
  TwentySteps.push_back("N");
  TwentySteps.push_back("Q");
  std::vector<std::pair<std::vector<int>, std::string>> TwentyPages;
  TwentyPages.push_back({Range(18, 20), MenuPrev});
  for (int First = 17; First >= 2; --First) TwentyPages.push_back({Range(First, First + 2), MenuAll});
  TwentyPages.push_back({Range(1, 3), MenuNext});  // after the 17th P
  TwentyPages.push_back({Range(1, 3), MenuNext});  // an 18th P changes nothing
  TwentyPages.push_back({Range(2, 4), MenuAll});   // N
  return {"twenty entries", 20, TwentySteps, TwentyPages};
}

class WallPages : public WallFlow, public ::testing::WithParamInterface<PageCase> {};

// Up to three entries fit on one page, so neither direction is offered and P and N change nothing.
// Four entries are the smallest wall that moves: N at the end stays on 2 to 4, P goes to 1 to 3, a
// second P stays there, and N returns to 2 to 4.
INSTANTIATE_TEST_SUITE_P(
    Counts, WallPages,
    ::testing::Values(PageCase{"one entry", 1, {"P", "N", "Q"}, {{{1}, MenuPlain}, {{1}, MenuPlain}, {{1}, MenuPlain}}},
                      PageCase{"two entries", 2, {"P", "Q"}, {{{1, 2}, MenuPlain}, {{1, 2}, MenuPlain}}},
                      PageCase{"three entries",
                               3,
                               {"P", "N", "Q"},
                               {{{1, 2, 3}, MenuPlain}, {{1, 2, 3}, MenuPlain}, {{1, 2, 3}, MenuPlain}}},
                      PageCase{"four entries",
                               4,
                               {"N", "P", "P", "N", "Q"},
                               {{{2, 3, 4}, MenuPrev},
                                {{2, 3, 4}, MenuPrev},
                                {{1, 2, 3}, MenuNext},
                                {{1, 2, 3}, MenuNext},
                                {{2, 3, 4}, MenuPrev}}},
                      TwentyEntries()),
    CaseName<PageCase>);

TEST_P(WallPages, MoveByOneEntryAndOfferOnlyWhatMoves) {
  const PageCase& C = GetParam();
  const std::string Wall = WallBytes(NumberedEntries(1, C.Count));
  Dir.Write("Wall.dat", Wall);
  ASSERT_EQ(RunWall("Ann Reader", C.Steps), 0);
  // Has to stop the test on a mismatch, as the loop below indexes Shots by the length of Pages.
  ASSERT_EQ(Script.Shots.size(), C.Pages.size());
  for (std::size_t I = 0; I < C.Pages.size(); ++I) {
    SCOPED_TRACE("step " + std::to_string(I));
    EXPECT_EQ(ShownAuthors(Script.Shots[I]), C.Pages[I].first);
    EXPECT_EQ(MenuLine(Script.Shots[I]), C.Pages[I].second);
  }
  // Only looked at: the file is as it was.
  EXPECT_EQ(Dir.Read("Wall.dat"), Wall);
}

TEST_F(WallFlow, FullPageFillsTheWindowInTheWallColours) {
  auto Entries = NumberedEntries(1, 3);
  Entries[1][2] = "";  // an empty line still takes its row
  Dir.Write("Wall.dat", WallBytes(Entries));
  ASSERT_EQ(RunWall("Ann Reader", {"Q"}), 0);
  const ScreenShot& Page = ShotAt(0);
  for (int E = 0; E < 3; ++E) {
    // An entry takes seven rows: a rule, five text lines and the signature. The tops are therefore
    // rows 1, 8 and 15, and the third signature lands on row 21, which leaves row 22 for the
    // closing rule and row 23 for the menu.
    const int Top = 1 + E * 7;
    EXPECT_EQ(Page.Line(Top), WallRuleText);
    EXPECT_EQ(Page.Attr(1, Top), 13);
    for (int J = 0; J < 5; ++J) {
      EXPECT_EQ(Page.Line(Top + 1 + J), Entries[E][J]);
      // The emptied line, row 11, has no character whose colour could be checked; only its place
      // is.
      if (!Entries[E][J].empty()) {
        EXPECT_EQ(Page.Attr(1, Top + 1 + J), 9);
      }
    }
    EXPECT_EQ(Page.Line(Top + 6), Entries[E][5]);
    EXPECT_EQ(Page.Attr(1, Top + 6), 11);
  }
  EXPECT_EQ(Page.Line(22), WallRuleText);
  EXPECT_EQ(Page.Line(23), MenuPlain);
  EXPECT_EQ(Page.Attr(1, 23), 11);
}

TEST_F(WallFlow, EmptyWallInvitesAnEntryAndIgnoresPrevAndNext) {
  ASSERT_EQ(RunWall("Ann Reader", {"P", "N", "Q"}), 0);
  for (std::size_t I = 0; I < 3; ++I) {
    SCOPED_TRACE("step " + std::to_string(I));
    const ScreenShot& Page = ShotAt(I);
    EXPECT_EQ(Page.Line(1), WallRuleText);
    EXPECT_EQ(Page.Line(2), "   Wall is Clean! Try adding to it.");
    // Column 4 is the first letter of the message, after its three spaces.
    EXPECT_EQ(Page.Attr(4, 2), 9);
    EXPECT_EQ(Page.Line(3), WallRuleText);
    EXPECT_EQ(Page.Line(4), MenuPlain);
    EXPECT_EQ(Page.Line(5), "");
  }
  // Looking at an empty wall and quitting must not create the file.
  EXPECT_FALSE(Dir.Exists("Wall.dat"));
}

// In the adding step the first return ends "Lower case", the other four leave the remaining text
// lines empty, and y confirms. The new entry is third on its page, whose top is row 15, so its
// text is on row 16 and its signature on row 21.
TEST_F(WallFlow, LowerCaseKeysActLikeCapitalsAndOtherKeysOnlyRedraw) {
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 4)));
  ASSERT_EQ(RunWall("Ann Reader", {"x", "p", "n",
                                   "a"
                                   "Lower case\r\r\r\r\r"
                                   "y",
                                   "q"}),
            0);
  EXPECT_EQ(ShotAt(1).Text(23), ShotAt(0).Text(23));  // x
  EXPECT_EQ(ShownAuthors(ShotAt(2)), Range(1, 3));    // p
  EXPECT_EQ(ShownAuthors(ShotAt(3)), Range(2, 4));    // n
  // a: the new entry ends the page shown next.
  EXPECT_EQ(ShotAt(4).Line(16), "Lower case");
  EXPECT_EQ(ShotAt(4).Line(21), "Ann Reader");
  // q: quit, and the wall is written.
  EXPECT_EQ(Dir.Read("Wall.dat"),
            WallBytes(NumberedEntries(1, 4)) + WallBytes({{"Lower case", "", "", "", "", "Ann Reader"}}));
}

TEST_F(WallFlow, QuitShowsTheCreditsAndEndsAfterTheirPauses) {
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 3)));
  const int64_t Start = FakeClockNow();
  ScreenShot AtQuit;
  // One second past the step gap falls inside the credits' pause, before anything later can change
  // the screen. AtQuit is captured by reference and is filled while RunWall is running.
  FakeClockAfterMs(StepGapMs + 1000, [&] { AtQuit = ScreenShot::Take(); });
  ASSERT_EQ(RunWall("Ann Reader", {"Q"}), 0);
  // Five empty lines after the menu, then the credits at the bottom of the window.
  EXPECT_EQ(AtQuit.Line(15), MenuPlain);
  for (int Row = 16; Row <= 20; ++Row) EXPECT_EQ(AtQuit.Line(Row), "") << Row;
  EXPECT_EQ(AtQuit.Line(21), "Quorvane 6.0");
  EXPECT_EQ(AtQuit.Attr(1, 21), 15);
  EXPECT_EQ(AtQuit.Line(22), WallCreditText);
  EXPECT_EQ(AtQuit.Attr(1, 22), 9);
  // The fake clock counts nanoseconds, hence the factor of a million on milliseconds.
  EXPECT_EQ(AtQuit.Line(23), "");
  // The credits' pause and the one after the save.
  EXPECT_EQ(FakeClockNow() - Start, (StepGapMs + 4000) * 1'000'000);
}

// Level is compared with the fourth line of Settings. The cases sit on both sides of the limit: a
// level equal to the minimum is admitted, and negative values compare as signed numbers, so -5
// passes a minimum of -10.
struct GateCase {
  // Shown as the case name in test output.
  friend void PrintTo(const GateCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  const char* Settings;  // nullptr: no qvane.cfg, the default minimum 0
  int16_t Level;
  bool Admitted;
};

class WallGate : public WallFlow, public ::testing::WithParamInterface<GateCase> {};

INSTANTIATE_TEST_SUITE_P(Levels, WallGate,
                         ::testing::Values(GateCase{"9 against 10", "9\r\n11\r\n13\r\n10\r\n", 9, false},
                                           GateCase{"10 against 10", "9\r\n11\r\n13\r\n10\r\n", 10, true},
                                           GateCase{"-1 against the default 0", nullptr, -1, false},
                                           GateCase{"0 against the default 0", nullptr, 0, true},
                                           GateCase{"-5 against -10", "9\r\n11\r\n13\r\n-10\r\n", -5, true}),
                         CaseName<GateCase>);

TEST_P(WallGate, TurnsAwayCallersBelowTheMinimum) {
  const GateCase& C = GetParam();
  if (C.Settings != nullptr) Dir.Write("qvane.cfg", C.Settings);
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 2)));
  // The local logon leaves the caller fields as the record holds them.
  DoorInfo.SecurityLevel = C.Level;
  TakeTitleScreenDuringPause();
  const int64_t Start = FakeClockNow();
  // A caller who is turned away also ends with code 0; only the missing menu step tells the two
  // outcomes apart.
  ASSERT_EQ(RunWall("Ann Reader", {"Q"}), 0);
  if (C.Admitted) {
    ASSERT_EQ(Script.Shots.size(), 1u);
    EXPECT_EQ(MenuLine(ShotAt(0)), MenuPlain);
    return;
  }
  // The title, then the credits and their pause; no page, no word on why.
  EXPECT_TRUE(Script.Shots.empty());
  // The 64-bit operand is needed: 4000 times 1,000,000 is 4,000,000,000, more than a 32-bit int
  // holds.
  EXPECT_EQ(FakeClockNow() - Start, int64_t{4000} * 1'000'000);
  // The 25 spaces mark the credit as drawn on the title screen; in the closing credits the same
  // text starts in column 1.
  EXPECT_NE(TitleScreen.Find(std::string(25, ' ') + WallCreditText), 0);
  const ScreenShot End = ScreenShot::Take();
  const int Credits = End.Find("Quorvane 6.0");
  // Stops here when the credits are missing, since 0 is no row and the next check would look at
  // row 1 instead.
  ASSERT_NE(Credits, 0);
  EXPECT_EQ(End.Line(Credits + 1), WallCreditText);
  EXPECT_EQ(End.Find("Author"), 0);
  EXPECT_EQ(End.Find("(A)dd"), 0);
}

struct SettingsCase {
  // Shown as the case name in test output.
  friend void PrintTo(const SettingsCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  const char* Settings;  // nullptr: no qvane.cfg
  int TextAttr, SignatureAttr, RuleAttr;
  const char* TitleShown;  // the title text on row 1, "" for none
};

class WallSettingsFile : public WallFlow, public ::testing::WithParamInterface<SettingsCase> {};

// Numbers may have leading spaces, a plus sign, a $ for hexadecimal and text after a space: "  $0C
// text colour" gives 12. The value 30 is 0x1E, colour 14 on background 1. "title.ans.longer" keeps
// its first 12 characters and so opens "title.ans.lo". A missing file gives the defaults, while an
// empty one gives zeros and no title.
INSTANTIATE_TEST_SUITE_P(
    Files, WallSettingsFile,
    ::testing::Values(
        SettingsCase{"no file: the defaults", nullptr, 9, 11, 13, "ANSI TITLE"},
        SettingsCase{"six lines", "2\r\n3\r\n4\r\n0\r\nmine.ans\r\nmine.asc\r\n", 2, 3, 4, "MY ANSI TITLE"},
        SettingsCase{"four lines: no title names", "1\r\n2\r\n3\r\n0\r\n", 1, 2, 3, ""},
        SettingsCase{"text after a number, hexadecimal",
                     "  $0C text colour\r\n14 signature\r\n+5\r\n0 \r\ntitle.ans\r\n", 12, 14, 5, "ANSI TITLE"},
        SettingsCase{"names cut at 12", "9\r\n11\r\n13\r\n0\r\ntitle.ans.longer\r\n", 9, 11, 13, "CUT NAME TITLE"},
        SettingsCase{"a colour above 15 sets the background", "30\r\n11\r\n13\r\n0\r\ntitle.ans\r\n", 0x1E, 11, 13,
                     "ANSI TITLE"},
        SettingsCase{"an empty file: all zero", "", 0, 0, 0, ""}),
    CaseName<SettingsCase>);

TEST_P(WallSettingsFile, GivesColoursAndTitleNames) {
  const SettingsCase& C = GetParam();
  // Each title file holds different text, so the row shown tells which name was opened.
  Dir.Write("title.ans", "ANSI TITLE\r\n");
  Dir.Write("title.asc", "PLAIN TITLE\r\n");
  Dir.Write("mine.ans", "MY ANSI TITLE\r\n");
  Dir.Write("mine.asc", "MY PLAIN TITLE\r\n");
  Dir.Write("title.ans.lo", "CUT NAME TITLE\r\n");
  if (C.Settings != nullptr) Dir.Write("qvane.cfg", C.Settings);
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 1)));
  TakeTitleScreenDuringPause();
  ASSERT_EQ(RunWall("Ann Reader", {"Q"}), 0);
  // Local mode: the probe says ANSI, so the ANSI title is chosen.
  const int Credit = TitleScreen.Find(std::string(25, ' ') + WallCreditText);
  ASSERT_NE(Credit, 0) << TitleScreen.Text();
  if (*C.TitleShown != '\0') {
    EXPECT_EQ(TitleScreen.Line(1), C.TitleShown);
    EXPECT_EQ(Credit, 4);  // the title, an empty line, an empty line in light blue, the credit
  } else {
    // Without a title file its one row is gone, and the credit moves up from row 4 to row 3.
    EXPECT_EQ(Credit, 3);
  }
  EXPECT_EQ(TitleScreen.Attr(26, Credit), 9);
  const ScreenShot& Page = ShotAt(0);
  // With a single entry the rule is on row 1, the text on rows 2 to 6 and the signature on row 7.
  EXPECT_EQ(Page.Attr(1, 1), C.RuleAttr);
  EXPECT_EQ(Page.Attr(1, 2), C.TextAttr);
  EXPECT_EQ(Page.Attr(1, 7), C.SignatureAttr);
}

struct BadSettingsCase {
  // Shown as the case name in test output.
  friend void PrintTo(const BadSettingsCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  const char* Settings;
};

class WallBadSettings : public WallFlow, public ::testing::WithParamInterface<BadSettingsCase> {};

// Each case spoils one line and keeps the other three valid. "12x" fails although "14 signature"
// is accepted elsewhere, because the letter follows the digits without a space.
INSTANTIATE_TEST_SUITE_P(Lines, WallBadSettings,
                         ::testing::Values(BadSettingsCase{"line 1 a word", "blue\r\n11\r\n13\r\n0\r\n"},
                                           BadSettingsCase{"line 4 a word", "9\r\n11\r\n13\r\nten\r\n"},
                                           BadSettingsCase{"line 3 digits and a letter", "9\r\n11\r\n12x\r\n0\r\n"},
                                           BadSettingsCase{"line 2 beyond 32 bits", "9\r\n99999999999\r\n13\r\n0\r\n"}),
                         CaseName<BadSettingsCase>);

TEST_P(WallBadSettings, LineThatIsNotANumberEndsWith106BeforeTheTitle) {
  Dir.Write("qvane.cfg", GetParam().Settings);
  Dir.Write("title.ans", "ANSI TITLE\r\n");
  ASSERT_EQ(RunWall("Ann Reader", {"Q"}), 106);
  EXPECT_TRUE(Script.Shots.empty());
  const ScreenShot End = ScreenShot::Take();
  EXPECT_EQ(End.Find("ANSI TITLE"), 0);
  // The title screen carries this credit even when no title file is named, so its absence shows
  // that the run ended before the title.
  EXPECT_EQ(End.Text().find(WallCreditText), std::string::npos);
  EXPECT_NE(End.Text().find("Fatal I/O error 106 on " + Dir.Path + "/qvane.cfg."), std::string::npos);
}

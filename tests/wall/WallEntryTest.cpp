// SPDX-License-Identifier: MIT
// The entry dialogue: its texts and colours, the save question, what is stored.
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
class WallDialogue : public ::testing::Test {
 protected:
  void SetUp() override { Dir.Enter(); }
  TempDir Dir;
};

const std::string Greeting = " grabs some spray paint... Make your mark!";
}  // namespace

TEST_F(WallDialogue, TextsAndColoursDownToTheSaveQuestion) {
  Dir.Write("qvane.cfg", "2\r\n3\r\n5\r\n0\r\n");
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 3)));
  ASSERT_EQ(RunWall("John Q Public", {"A"
                                      "first line\r"
                                      "second line\r"
                                      "\r"
                                      "\r"
                                      "fifth\r",
                                      "Y", "Q"}),
            0);
  const ScreenShot& Q = ShotAt(1);
  // The dialogue writes on below the menu line, so the page scrolls up.
  EXPECT_EQ(Q.Line(8), "(A)dd to Wall. (Q)uit.");
  EXPECT_EQ(Q.Line(9), "");
  EXPECT_EQ(Q.Line(10), "John" + Greeting);
  EXPECT_EQ(Q.Line(11), "No word wrap, press the ENTER key at the end of each line");
  EXPECT_EQ(Q.Line(12), "Only 5 line will be saved.");
  EXPECT_EQ(Q.Line(13), "Press [ENTER] when done, use [BACKSPACE] to delete.");
  EXPECT_EQ(Q.Line(14), "");
  EXPECT_EQ(Q.Line(15), WallRuleText);
  EXPECT_EQ(Q.Line(16), "first line");
  EXPECT_EQ(Q.Line(17), "second line");
  EXPECT_EQ(Q.Line(18), "");
  EXPECT_EQ(Q.Line(19), "");
  EXPECT_EQ(Q.Line(20), "fifth");
  EXPECT_EQ(Q.Line(21), WallRuleText);
  EXPECT_EQ(Q.Line(22), "");
  EXPECT_EQ(Q.Line(23), "Do you wish to save this (Y/n)");
  for (int Row = 10; Row <= 12; ++Row) EXPECT_EQ(Q.Attr(1, Row), 14) << Row;
  EXPECT_EQ(Q.Attr(1, 13), 12);
  EXPECT_EQ(Q.Attr(1, 15), 5);  // rule colour
  EXPECT_EQ(Q.Attr(1, 16), 2);  // the first line echoes in the text colour
  EXPECT_EQ(Q.Attr(1, 17), 3);  // the others in the signature colour
  EXPECT_EQ(Q.Attr(1, 20), 3);
  EXPECT_EQ(Q.Attr(1, 21), 5);
  EXPECT_EQ(Q.Attr(1, 23), 11);
  EXPECT_EQ(Q.Attr(27, 23), 12);  // the Y
  EXPECT_EQ(Q.Attr(28, 23), 11);
  // On the page, the one that ends with the new entry, all five lines are in the text
  // colour.
  const ScreenShot& Page = ShotAt(2);
  EXPECT_EQ(Page.Line(15), WallRuleText);
  EXPECT_EQ(Page.Line(16), "first line");
  for (int Row : {16, 17, 20}) EXPECT_EQ(Page.Attr(1, Row), 2) << Row;
  EXPECT_EQ(Page.Line(21), "John Q Public");
  EXPECT_EQ(Page.Attr(1, 21), 3);
}

struct AnswerCase {
  // Shown as the case name in test output.
  friend void PrintTo(const AnswerCase& C, std::ostream* Os) { *Os << C.Name; }
  const char* Name;
  const char* Answer;
  bool Kept;
};

class WallAnswer : public WallDialogue, public ::testing::WithParamInterface<AnswerCase> {};

INSTANTIATE_TEST_SUITE_P(Keys, WallAnswer,
                         ::testing::Values(AnswerCase{"lower n", "n", false}, AnswerCase{"capital N", "N", false},
                                           AnswerCase{"capital Y", "Y", true}, AnswerCase{"lower y", "y", true},
                                           AnswerCase{"Enter", "\r", true}, AnswerCase{"any other key", "z", true}),
                         CaseName<AnswerCase>);

TEST_P(WallAnswer, OnlyNDiscardsTheEntry) {
  const AnswerCase& C = GetParam();
  const auto Old = NumberedEntries(1, 5);
  Dir.Write("Wall.dat", WallBytes(Old));
  // Step back a page first: a discarded entry leaves the page where it was.
  ScreenShot DuringCredits;
  FakeClockAfterMs(3 * StepGapMs + 1000, [&] { DuringCredits = ScreenShot::Take(); });
  ASSERT_EQ(RunWall("Ann Reader", {"P",
                                   "A"
                                   "Mine\r\r\r\r\r",
                                   C.Answer, "Q"}),
            0);
  const int Credits = DuringCredits.Find("Quorvane 6.0");
  ASSERT_NE(Credits, 0) << DuringCredits.Text();
  EXPECT_EQ(DuringCredits.Line(Credits + 1), WallCreditText);
  const ScreenShot& After = ShotAt(3);
  if (C.Kept) {
    // The farewell remark in yellow before the credits, then the page that ends with
    // the new entry.
    EXPECT_EQ(DuringCredits.Line(Credits - 1), "");
    EXPECT_EQ(DuringCredits.Line(Credits - 2), "Your mark is on the wall. Thanks for stopping by!");
    EXPECT_EQ(DuringCredits.Attr(1, Credits - 2), 14);
    EXPECT_EQ(After.Line(1 + 2 * 7 + 1), "Mine");
    EXPECT_EQ(After.Line(1 + 2 * 7 + 6), "Ann Reader");
    EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(Old) + WallBytes({{"Mine", "", "", "", "", "Ann Reader"}}));
  } else {
    EXPECT_EQ(DuringCredits.Text().find("Your mark"), std::string::npos);
    EXPECT_EQ(After.Text(23), ShotAt(1).Text(23));
    EXPECT_EQ(Dir.Read("Wall.dat"), WallBytes(Old));
  }
}

TEST_F(WallDialogue, FiveEmptyLinesAreKeptLikeAnyOther) {
  ASSERT_EQ(RunWall("Ann Reader", {"A\r\r\r\r\rY", "Q"}), 0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "\r\n\r\n\r\n\r\n\r\nAnn Reader\r\n");
}

TEST_F(WallDialogue, LineKeepsItsFirst75Characters) {
  Dir.Write("Wall.dat", WallBytes(NumberedEntries(1, 3)));
  const std::string Typed = std::string(70, 'a') + "bcdefghijk";  // 80 characters
  ASSERT_EQ(RunWall("Ann Reader", {"A" + Typed + "\r\r\r\r\r", "Y", "Q"}), 0);
  // The keys past the 75th are neither echoed nor kept.
  EXPECT_EQ(ShotAt(1).Line(16), Typed.substr(0, 75));
  EXPECT_EQ(Dir.Read("Wall.dat"),
            WallBytes(NumberedEntries(1, 3)) + Typed.substr(0, 75) + "\r\n\r\n\r\n\r\n\r\nAnn Reader\r\n");
}

TEST_F(WallDialogue, NameStartingWithABlankGreetsWithoutAFirstName) {
  ASSERT_EQ(RunWall(" Bob Smith", {"A\r\r\r\r\r", "Y", "Q"}), 0);
  EXPECT_EQ(ShotAt(1).Line(ShotAt(1).Find(" grabs")), Greeting);
  // The signature is the whole name.
  EXPECT_EQ(Dir.Read("Wall.dat"), "\r\n\r\n\r\n\r\n\r\n Bob Smith\r\n");
}

TEST_F(WallDialogue, StoredLinesKeepNoControlBytes) {
  // A caller's escape sequences would reach every later caller's terminal: they are
  // neither echoed nor stored, and of the other control bytes only the printable
  // neighbours are stored; a TAB is a blank.
  const std::string Typed = "Hi \x1b[2J\x1b[1;31mthere\x05\x07!\t";
  ASSERT_EQ(RunWall("Ann Reader", {"A" + Typed +
                                       "\r"
                                       "\x1b[0m\x01\x1a"
                                       "box \xc4\xc4\r\r\r\r",
                                   "Y", "Q"}),
            0);
  EXPECT_EQ(Dir.Read("Wall.dat"), "Hi there! \r\nbox \xc4\xc4\r\n\r\n\r\n\r\nAnn Reader\r\n");
  // Echoed without them too: nothing cleared the screen or moved the cursor.
  const int Row = ShotAt(2).Find("Hi there!");
  ASSERT_GT(Row, 0) << ShotAt(2).Text();
  EXPECT_EQ(ShotAt(2).Line(Row), "Hi there!");
  EXPECT_EQ(ShotAt(2).Line(Row + 1), "box \xc4\xc4");
}

TEST(WallStoreAdd, SignatureIsTheNameCutAt80WithoutControlBytes) {
  const struct {
    std::string UserName, Signature;
  } Cases[] = {
      {std::string(90, 'n'), std::string(80, 'n')},
      {"Evil\x1b[2J Name\r\n", "Evil[2J Name"},
      {"\x1b" + std::string(85, 'm'), std::string(80, 'm')},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.UserName);
    EntryCount = 0;
    DoorInfo.UserName = C.UserName;
    NewEntryLines = {"one", "two\x1b", "", "\x7f", "five"};
    AddWallEntry();
    ASSERT_EQ(EntryCount, 1);
    EXPECT_EQ(WallTable[0].Signature.View(), C.Signature);
    EXPECT_EQ(WallTable[0].Lines[1].View(), "two");
    EXPECT_EQ(WallTable[0].Lines[3].View(), "");
    EXPECT_EQ(FirstShown, -1);
  }
}

// Wall bundles: what one board writes another reads back whole, and anything damaged,
// oversized or forged in shape is refused with the line and the reason.
#include <gtest/gtest.h>

#include <string>

#include "wall/NetBundle.h"

namespace {
// Builds a bundle of one entry and one removal, writes it with BundleBytes and reads it back with
// ParseBundle, either as it is or after an edit to its text. For many refusals Replaced makes the
// edit and Resealed then renews the end line, so that parsing reports the edit itself. The
// expected line numbers and search texts rest on the contents of Sample, so a change there must be
// carried into the table of cases.
NetAddress Addr(const char* Text) {
  NetAddress A;
  EXPECT_TRUE(ParseNetAddress(Text, A)) << Text;
  return A;
}

WallBundle Sample() {
  WallBundle B{Addr("21:1/1"), Addr("21:1/200"), {}, {}};
  NetEntry E;
  E.Id = {Addr("21:1/100"), 1798000001};
  E.Utc = 1798000001;
  E.Board = "Board A";
  // The high byte, the blanks and the percent sign each have to be escaped in the bundle and come
  // back unchanged.
  E.Caller = "Zo\x91 100% Caller";
  E.Lines = {"\xC9\xCD\xBB box", "", "  two  blanks", "50% off", "last"};
  // A path has to start at the entry's origin and end at the bundle's sender, here 21:1/1, or
  // parsing refuses it.
  E.Path = {Addr("21:1/100"), Addr("21:1/1")};
  B.Entries.push_back(E);
  // For a removal the path starts at the board that removed the entry, the second field, which
  // here is the origin as well.
  B.Removals.push_back({{Addr("21:1/100"), 1797000000}, Addr("21:1/100"), {Addr("21:1/100"), Addr("21:1/1")}});
  return B;
}

// The bundle's bytes with the end line's count and checksum made right again, so a
// case shows the fault it is about and not a checksum mismatch.
std::string Resealed(std::string Body) {
  // Body must hold an end line: without one rfind gives npos and resize throws. The checksum
  // covers all that stands before "end ", the last line end included.
  const std::size_t End = Body.rfind("end ");
  Body.resize(End);
  int Items = 0;
  // Items are recognised by the line end before them. After the last one P + 2 equals the size,
  // which compare still accepts as an empty rest.
  for (std::size_t P = 0; (P = Body.find("\r\n", P)) != std::string::npos; P += 2)
    if (Body.compare(P + 2, 6, "entry ") == 0 || Body.compare(P + 2, 7, "remove ") == 0) ++Items;
  char Crc[16];
  std::snprintf(Crc, sizeof Crc, "%08x", Crc32(Body));
  return Body + "end " + std::to_string(Items) + " " + Crc + "\r\n";
}

std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  // Only the first match is replaced. A missing one fails the test but returns the text unchanged,
  // so the remaining cases still run.
  const std::size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) Text.replace(At, From.size(), To);
  return Text;
}
}  // namespace

TEST(NetBundle, WhatIsWrittenIsReadBackWhole) {
  const WallBundle B = Sample();
  const std::string Bytes = BundleBytes(B);
  EXPECT_NE(Bytes.find("name Zo%91%20100%25%20Caller\r\n"), std::string::npos) << Bytes;
  WallBundle Back;
  std::string Error;
  ASSERT_TRUE(ParseBundle(Bytes, Back, Error)) << Error;
  EXPECT_EQ(Back.From, B.From);
  EXPECT_EQ(Back.To, B.To);
  // Stops the test here when the count is wrong, before Entries[0] is read.
  ASSERT_EQ(Back.Entries.size(), 1u);
  EXPECT_EQ(Back.Entries[0].Id, B.Entries[0].Id);
  EXPECT_EQ(Back.Entries[0].Utc, B.Entries[0].Utc);
  EXPECT_EQ(Back.Entries[0].Board, "Board A");
  EXPECT_EQ(Back.Entries[0].Caller, B.Entries[0].Caller);
  EXPECT_EQ(Back.Entries[0].Lines, B.Entries[0].Lines);
  EXPECT_EQ(Back.Entries[0].Path, B.Entries[0].Path);
  ASSERT_EQ(Back.Removals.size(), 1u);
  EXPECT_EQ(Back.Removals[0].Id, B.Removals[0].Id);
  EXPECT_EQ(Back.Removals[0].By, B.Removals[0].By);
}

// Only the control bytes go: ESC[2Jclear keeps its printable "[2Jclear", and a line end inside a
// name joins the two halves instead of breaking the bundle's line.
TEST(NetBundle, ControlBytesAreStrippedAsFromACaller) {
  WallBundle B = Sample();
  B.Entries[0].Lines[0] = "\x1B[2Jclear\x07";
  B.Entries[0].Caller = "Evil\r\nName";
  WallBundle Back;
  std::string Error;
  ASSERT_TRUE(ParseBundle(BundleBytes(B), Back, Error)) << Error;
  EXPECT_EQ(Back.Entries[0].Lines[0], "[2Jclear");
  EXPECT_EQ(Back.Entries[0].Caller, "EvilName");
}

TEST(NetBundle, DamagedOrMisshapenBundlesAreRefused) {
  // Lines of the good bundle: 1 the header, 2 and 3 the addresses, 4 the entry, 5 its board, 6 its
  // name, 7 to 11 its text, 12 the removal, 13 the end line.
  const std::string Good = BundleBytes(Sample());
  // The "line lost" and "end 1" cases are not resealed, since that would mend the very fault they
  // show. "end 1" leaves the checksum matching, as it does not cover the end line. "Bo%61rd" is
  // refused although %61 is just an "a": a character that needs no escape may not have one.
  const struct {
    std::string Bytes;
    // Empty leaves the wording open; the loop still wants some message.
    std::string Error;
  } Cases[] = {
      {"", "line 1: the bundle ends without its end line"},
      {Good.substr(0, Good.size() / 2), ""},  // cut in transit: any line, no end line
      {Replaced(Good, "line last", "line lost"), "line 13: the checksum does not match (damaged in transit)"},
      {Good + "x", "line 13: bytes after the end line"},
      {Replaced(Good, "QUORVANE-WALL-BUNDLE 1", "QUORVANE-WALL-BUNDLE 2"), "line 1: a version this program does not know"},
      {Replaced(Good, "QUORVANE-WALL-BUNDLE 1", "SEEN-BY: 1/1"), "line 1: not a wall bundle"},
      {Resealed(Replaced(Good, "to 21:1/200", "to 21:1")), "line 3: 'to ADDRESS' expected"},
      {Resealed(Replaced(Good, "line last", "line " + std::string(76, 'x'))), "line 11: a line longer than 75"},
      {Resealed(Replaced(Good, "board Board%20A", "board Board A")), "line 5: a badly written text"},
      {Resealed(Replaced(Good, "board Board%20A", "board Board%2")), "line 5: a badly written text"},
      {Resealed(Replaced(Good, "board Board%20A", "board Bo%61rd")), "line 5: a badly written text"},
      {Resealed(Replaced(Good, "board Board%20A", "board ")), "line 5: an empty board name"},
      {Resealed(Replaced(Good, "board Board%20A", "board " + std::string(21, 'B'))),
       "line 5: a board longer than 20"},
      {Resealed(Replaced(Good, "line last\r\n", "")), "line 11: 'line' expected"},
      {Resealed(Replaced(Good, "1798000001 21:1/100,21:1/1", "1798000001 21:1/100,21:1/5")),
       "line 4: the path does not run from the entry's origin to the sender"},
      {Resealed(Replaced(Good, "1798000001 21:1/100,21:1/1", "1798000001 21:1/100,21:1/100,21:1/1")),
       "line 4: 'entry ORIGIN SERIAL UTC PATH' expected"},
      {Resealed(Replaced(Good, "entry 21:1/100 1798000001", "entry 21:1/100 0")),
       "line 4: 'entry ORIGIN SERIAL UTC PATH' expected"},
      {Resealed(Replaced(Good, "remove 21:1/100 1797000000 21:1/100", "remove 21:1/100 1797000000 21:1/7")),
       "line 12: the path does not run from the board that removed it to the sender"},
      {Resealed(Replaced(Good, "remove ", "delete ")), "line 12: 'entry', 'remove' or 'end' expected"},
      {Replaced(Good, "end 2 ", "end 1 "), "line 13: the count of items does not match"},
  };
  for (const auto& C : Cases) {
    WallBundle B;
    std::string Error;
    EXPECT_FALSE(ParseBundle(C.Bytes, B, Error)) << C.Error;
    if (!C.Error.empty()) {
      EXPECT_EQ(Error, C.Error);
    }
    EXPECT_FALSE(Error.empty());
  }
}

TEST(NetBundle, SizeAndItemLimitsHold) {
  WallBundle Big{Addr("21:1/1"), Addr("21:1/200"), {}, {}};
  for (uint64_t I = 1; I <= BundleItemsMax + 1; ++I)
    Big.Removals.push_back({{Addr("21:1/100"), I}, Addr("21:1/100"), {Addr("21:1/100"), Addr("21:1/1")}});
  WallBundle B;
  std::string Error;
  EXPECT_FALSE(ParseBundle(BundleBytes(Big), B, Error));
  EXPECT_EQ(Error, "line " + std::to_string(BundleItemsMax + 4) + ": more than 2000 items");
  // One byte too many. The text is no bundle either, so this message shows that the size is
  // checked before the header.
  EXPECT_FALSE(ParseBundle(std::string(BundleMax + 1, 'x'), B, Error));
  EXPECT_EQ(Error, "larger than 256 KiB");
}

/*
 * Plays short scripts of read steps against files written byte for byte, pinning down how the text
 * reader splits lines, parses integers, treats Ctrl-Z and keeps its first error. A ReadCase pairs
 * the bytes with the steps; RunCase writes and opens the file, carries out the steps in order and
 * checks the sticky error after each one. The order matters, because one reader state runs through
 * the whole case. Tests that need a length limit, a large file, a special name or a device error
 * call the reader directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/TextFile.h"
#include "platform/dos/DosFile.h"
#include "support/TempDir.h"

namespace {
// One step of reading a file and what it must give.
struct Step {
  enum Kind { Line, Integer, Skip, Eof } What;
  std::string Text = {};  // Line: the text expected
  int32_t Value = 0;      // Integer: the value expected; Eof: 1 expected true, 0 false
  int Error = 0;          // the sticky error after the step
};

// Error defaults to 0, so a table entry that names no error still asserts that none has occurred
// up to that step.
Step L(std::string Text, int Error = 0) { return {Step::Line, std::move(Text), 0, Error}; }
Step I(int32_t Value, int Error = 0) { return {Step::Integer, {}, Value, Error}; }
Step S(int Error = 0) { return {Step::Skip, {}, 0, Error}; }
Step E(bool AtEnd, int Error = 0) { return {Step::Eof, {}, AtEnd ? 1 : 0, Error}; }

struct ReadCase {
  const char* Name;
  std::string Bytes;
  std::vector<Step> Steps;
};

// A failed open returns from this function only, so the caller's loop still goes on to its next
// case.
void RunCase(const TempDir& Dir, const ReadCase& C) {
  SCOPED_TRACE(C.Name);
  Dir.Write("case.txt", C.Bytes);
  TextFile File;
  ASSERT_EQ(TextOpen(File, Dir / "case.txt"), 0);
  int N = 0;
  for (const Step& St : C.Steps) {
    SCOPED_TRACE("step " + std::to_string(++N));
    switch (St.What) {
      case Step::Line: EXPECT_EQ(TextReadLine(File).Str(), St.Text); break;
      case Step::Integer: EXPECT_EQ(TextReadInteger(File), St.Value); break;
      case Step::Skip: TextSkipLine(File); break;
      case Step::Eof: EXPECT_EQ(TextEof(File), St.Value != 0); break;
    }
    EXPECT_EQ(TextError(File), St.Error);
  }
  // Closing gives 0 even when the steps left the sticky error set, as the bad integers do.
  EXPECT_EQ(TextClose(File), 0);
}
}  // namespace

TEST(TextFile, LineEnds) {
  TempDir Dir;
  // A CR takes at most one directly following LF with it. In "one\r\r\ntwo" the first CR ends
  // "one" and the second, with its LF, ends an empty line. Reading on past the end gives "" or 0
  // and is not an error.
  const ReadCase Cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {L("one"), L("two"), E(true), L(""), L("")}},
      {"CR alone", "one\rtwo\r", {L("one"), L("two"), E(true)}},
      {"LF alone", "one\ntwo\nthree", {L("one"), L("two"), L("three"), E(true)}},
      {"LF CR is two line ends", "one\n\rtwo", {L("one"), L(""), L("two")}},
      {"CR CR LF", "one\r\r\ntwo", {L("one"), L(""), L("two")}},
      {"only one LF belongs to a CR", "one\r\n\ntwo", {L("one"), L(""), L("two")}},
      {"empty lines", "\r\n\n\r", {L(""), L(""), L(""), E(true)}},
      {"last line without end", "one\r\nlast", {L("one"), E(false), L("last"), E(true)}},
      {"empty file", "", {E(true), L(""), I(0), S(), E(true)}},
      {"blanks and control bytes are text", " \ta\x01 \r\n", {L(" \ta\x01 ")}},
  };
  for (const ReadCase& C : Cases) RunCase(Dir, C);
}

TEST(TextFile, CtrlZEndsTheFile) {
  TempDir Dir;
  // The literals are split after \x1A where a digit follows, since a hex escape would otherwise
  // take in the digits as well.
  const ReadCase Cases[] = {
      {"mid-line", "one\r\ntw\x1Ao\r\nthree\r\n", {L("one"), E(false), L("tw"), E(true), L(""), I(0)}},
      {"first byte", "\x1A" "42\r\n", {E(true), I(0), L("")}},
      {"stops an integer", "12\x1A" "34\r\n", {I(12), E(true)}},
      {"not passed over as blank", "\r\n\x1A\r\n7\r\n", {I(0), E(true)}},
  };
  for (const ReadCase& C : Cases) RunCase(Dir, C);
}

TEST(TextFile, LongLinesAreCut) {
  TempDir Dir;
  // Of the 300 bytes 255 are returned; the other 45 go with the line end, so the next read starts
  // at "next" and not at leftover x's.
  const std::string Long(300, 'x');
  RunCase(Dir, {"300 bytes", Long + "\r\nnext\r\n", {L(std::string(255, 'x')), L("next")}});
  // A target of fewer bytes passes over the rest just the same.
  Dir.Write("short.txt", "abcdef\nnext\n");
  TextFile File;
  ASSERT_EQ(TextOpen(File, Dir / "short.txt"), 0);
  EXPECT_EQ(TextReadLine(File, 3).Str(), "abc");
  EXPECT_EQ(TextReadLine(File).Str(), "next");
  TextClose(File);
}

TEST(TextFile, IntegerRule) {
  TempDir Dir;
  // 31 zeros and a 7 make exactly 32 bytes; the result 7 proves that the 32nd byte still counts.
  const std::string Run32 = std::string(31, '0') + "7";
  // An integer read uses up its whole line, so after "42 and words" the next read gives "next".
  // Hexadecimal digits fill all 32 bits, which makes $ffffffff -1, while $100000000 needs a 33rd
  // bit and is an error.
  const ReadCase Cases[] = {
      {"plain, then next line", "42 and words\r\nnext\r\n", {I(42), L("next")}},
      {"sign", "-17\r\n+8\r\n", {I(-17), I(8)}},
      {"32-bit limits", "2147483647\r\n-2147483648\r\n", {I(2147483647), I(INT32_MIN)}},
      {"hexadecimal", "$1F\r\n$ffffffff\r\n-$10\r\n", {I(31), I(-1), I(-16)}},
      {"blanks and line ends before it", " \t\r\n\r\n\n  99\r\nnext", {I(99), L("next")}},
      {"end of file gives 0", "   \r\n", {I(0), E(true)}},
      {"run of 32 bytes", Run32 + "\r\n", {I(7)}},
      // Only 32 bytes of a run are taken; the 33rd is passed over with its line.
      {"run of 33 bytes", std::string(32, '0') + "5\r\nnext", {I(0), L("next")}},
      {"ends at a control byte", "12\x01" "34\r\nnext", {I(12), L("next")}},
      {"decimal overflow", "2147483648\r\n", {I(0, DosInvalidNumber)}},
      {"hexadecimal overflow", "$100000000\r\n", {I(0, DosInvalidNumber)}},
      {"33 digits overflow in the first 32", std::string(33, '9') + "\r\n", {I(0, DosInvalidNumber)}},
      {"junk after the digits", "12,5\r\n", {I(0, DosInvalidNumber)}},
      {"a letter", "fast\r\n", {I(0, DosInvalidNumber)}},
      {"sign alone", "-\r\n", {I(0, DosInvalidNumber)}},
      {"dollar alone", "$\r\n", {I(0, DosInvalidNumber)}},
      {"decimal point", "1.5\r\n", {I(0, DosInvalidNumber)}},
  };
  for (const ReadCase& C : Cases) RunCase(Dir, C);
}

TEST(TextFile, FirstErrorIsSticky) {
  TempDir Dir;
  RunCase(Dir, {"after a bad integer nothing is read",
                "1\r\nbad\r\n2\r\ntext\r\n",
                {I(1), I(0, 106), I(0, 106), L("", 106), S(106), E(true, 106), I(0, 106)}});
}

TEST(TextFile, ReadsAcrossChunks) {
  // Lines, a CR LF pair and an integer straddling the internal buffer boundaries.
  TempDir Dir;
  std::string Bytes;
  std::vector<std::string> Lines;
  // Lengths run from 0 to 250, below the 255-byte cut, so each line must come back whole.
  for (int N = 0; Bytes.size() < 70000; ++N) {
    Lines.push_back(std::string(static_cast<std::size_t>(N % 251), static_cast<char>('a' + N % 26)));
    // The ends rotate CR LF, LF, CR. A line ended by CR alone is thus followed by one ended by CR
    // LF, never by an empty line ended by LF, which would merge with that CR into a single line
    // end.
    Bytes += Lines.back() + (N % 3 == 0 ? "\r\n" : N % 3 == 1 ? "\n" : "\r");
  }
  Bytes += "123456\r\n";
  Dir.Write("big.txt", Bytes);
  TextFile File;
  ASSERT_EQ(TextOpen(File, Dir / "big.txt"), 0);
  // Stops at the first mismatch, since one wrongly split line would shift those after it.
  for (const std::string& Line : Lines) ASSERT_EQ(TextReadLine(File).Str(), Line);
  EXPECT_EQ(TextReadInteger(File), 123456);
  EXPECT_TRUE(TextEof(File));
  EXPECT_EQ(TextError(File), 0);
  TextClose(File);
}

TEST(TextFile, CaseOfTheNameDoesNotMatter) {
  TempDir Dir;
  Dir.Write("DOOR.SYS", "COM1:\r\n");
  TextFile File;
  // The backslash separates the directory from the name, and door.sys finds the file stored as
  // DOOR.SYS.
  ASSERT_EQ(TextOpen(File, Dir.Path + "\\door.sys"), 0);
  EXPECT_EQ(TextReadLine(File).Str(), "COM1:");
  TextClose(File);
  EXPECT_EQ(TextOpen(File, Dir / "missing.txt"), DosFileNotFound);
  EXPECT_EQ(TextOpen(File, Dir / "nodir/x.txt"), DosPathNotFound);
}

TEST(TextFile, DeviceErrorIsStickyAndEndsReading) {
  // Reading a process's own memory at offset 0 fails in the kernel with EIO once the
  // file is open: a device error after the open.
  TextFile File;
  ASSERT_EQ(TextOpen(File, "/proc/self/mem"), 0);
  // The failed read itself just looks like an empty line; only TextError tells the two apart.
  EXPECT_EQ(TextReadLine(File).Str(), "");
  EXPECT_EQ(TextError(File), DosReadFault);
  // End of file is reported after the error, so a loop that reads until TextEof finishes.
  EXPECT_TRUE(TextEof(File));
  EXPECT_EQ(TextReadInteger(File), 0);
  EXPECT_EQ(TextError(File), DosReadFault);
  EXPECT_EQ(TextClose(File), 0);
}

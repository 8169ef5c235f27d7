/*
 * Exercises the readers that turn bulletin-board drop files into the global DoorInfo. The usual
 * path is to build the lines of a complete valid file, write it where the reader looks, reset
 * DoorInfo with StartRecord(), call the reader, which takes no arguments, and compare DoorInfo
 * with what was expected. The field-by-field tests pin the whole record; the later ones change one
 * line or byte at a time and name the result that should follow. Because readers leave some fields
 * untouched, the reset has to come before the read and after any earlier one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/dropfile/DropFile.h"
#include "door/startup/DoorInfo.h"
#include "support/DropFixture.h"

namespace {
// Line ends of both kinds: DOS packages write CR LF, packages on Linux a lone LF.
const char* const LineEnds[] = {"\r\n", "\n"};

// Filler for lines a reader passes over: read as an integer it would be an error.
const std::string Junk = "skip me, 12";

std::vector<std::string> DoorSysLines() {
  std::vector<std::string> L(38, Junk);
  L[0] = "COM2:";
  L[1] = "38400";
  L[3] = "3";
  L[9] = "Jane Q Caller";
  L[10] = "Springfield, USA";
  L[11] = "555-0100";
  L[14] = "110";
  L[18] = "45";
  L[19] = "GR";
  L[35] = "Janie";
  L[37] = "Y";
  return L;
}

// What DoorSysLines() must read as. DoorSysEdgeCases also uses it as the baseline that each case
// modifies, so a change to one of the two functions needs the same change in the other.
DoorInfoRecord DoorSysRecord() {
  DoorInfoRecord R = StartRecord();
  R.ComPort = 2;
  R.BaudRate = 38400;
  R.NodeNumber = 3;
  R.UserName = "Jane Q Caller";
  R.UserLocation = "Springfield, USA";
  R.UserPhone = "555-0100";
  R.SecurityLevel = 110;
  R.MinutesAllowed = 45;
  R.AnsiEnabled = 1;
  R.UserAlias = "Janie";
  R.ErrorCorrecting = 1;
  return R;
}

std::vector<std::string> DorInfoLines() {
  return {"THE BBS", "SYSOP", "NAME", "COM3", "19200 BAUD,N,8,1", "0", "JANE", "CALLER", "SPRINGFIELD", "1", "50", "30"};
}

std::vector<std::string> CallInfoLines() {
  std::vector<std::string> L(35, Junk);
  L[0] = "Jane Caller";
  L[1] = "4";
  L[2] = "Springfield";
  L[3] = "20";
  L[4] = "60";
  L[5] = "COLOR";
  L[16] = "555-0100";
  L[28] = "COM2";
  L[32] = "MNP/V.42";
  L[34] = "2";
  return L;
}

// The fixture has no location or phone, so the expected record keeps StartRecord()'s values for
// both.
std::vector<std::string> SfDoorsLines() {
  std::vector<std::string> L(24, Junk);
  L[1] = "Jane Caller";
  L[4] = "2400";
  L[5] = "2";
  L[6] = "25";
  L[9] = "TRUE";
  L[10] = "99";
  L[20] = "TRUE";
  L[23] = "4";
  return L;
}

std::vector<std::string> ChainLines() {
  std::vector<std::string> L(21, Junk);
  L[1] = "Janie";
  L[2] = "Jane Caller";
  L[10] = "80";
  L[13] = "1";
  L[15] = "3600";
  L[19] = "14400";
  L[20] = "1";
  return L;
}

// The alias is on the very last line, which lets SfDoorsAndTriBbsFlagsAreExact remove it alone by
// cutting the list to 18 lines.
std::vector<std::string> TriBbsLines() {
  std::vector<std::string> L(19, Junk);
  L[1] = "Jane Caller";
  L[3] = "30";
  L[5] = "Y";
  L[6] = "40";
  L[10] = "5";
  L[11] = "2";
  L[12] = "57600";
  L[15] = "Y";
  L[18] = "Janie";
  return L;
}

// A PCBOARD.SYS record: every byte a sign that a wrong offset was read.
std::string PcBoardRecord(int16_t UserRecord) {
  std::string R(128, '#');
  R[10] = '1';
  R[11] = 'Y';
  // The rate is five characters of text, aligned to the right, with no terminating NUL; memcpy of
  // exactly 5 keeps one out of the record.
  std::memcpy(&R[18], " 9600", 5);
  // The number of the caller's record in USERS, low byte first and counted from 1: a 2 selects the
  // second record.
  R[23] = static_cast<char>(UserRecord & 0xFF);
  R[24] = static_cast<char>((UserRecord >> 8) & 0xFF);
  // The name field is 25 bytes wide with blanks on both sides, 2 + 13 + 10, so the reader has to
  // trim both ends.
  std::memcpy(&R[84], "  JANE Q CALLER          ", 25);
  R[109] = static_cast<char>(0x2C);  // 300 minutes, little-endian
  R[110] = static_cast<char>(0x01);
  // The node is a raw byte, while the port below is a digit character. Swapping the two notations
  // changes the result: a '1' stored here would read as node 49.
  R[111] = 7;
  R[125] = '2';
  return R;
}

// Builds one 400-byte USERS record, so concatenated records start at multiples of 400. resize()
// pads a short location or phone with blanks and cuts a long one, which keeps each memcpy within
// its source.
std::string UsersRecord(const std::string& Location, const std::string& Phone, uint8_t Security) {
  std::string R(400, '#');
  std::string L = Location;
  L.resize(24, ' ');
  std::string P = Phone;
  P.resize(13, ' ');
  std::memcpy(&R[25], L.data(), 24);
  std::memcpy(&R[61], P.data(), 13);
  R[107] = static_cast<char>(Security);
  return R;
}

// The drop file written with each kind of line end, from a record as at start-up, reads
// as Want both times.
void ExpectReadWithEitherLineEnd(const std::function<void(const char* End)>& WriteWith, void (*Read)(),
                                 const DoorInfoRecord& Want) {
  for (const char* End : LineEnds) {
    SCOPED_TRACE(End[0] == '\r' ? "CR LF" : "LF");
    // DoorInfo is global, so without this reset the second pass could succeed on values left by
    // the first. Want has to be built from StartRecord() too, or the fields that the reader leaves
    // alone would differ.
    DoorInfo = StartRecord();
    WriteWith(End);
    Read();
    ExpectDoorInfo(Want);
  }
}
}  // namespace

TEST_F(DropFileTest, DoorSysFieldByField) {
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("DOOR.SYS", DoorSysLines(), End); },
                              ReadDoorSys, DoorSysRecord());
}

TEST_F(DropFileTest, DorInfoDefFieldByField) {
  DoorInfoRecord R = StartRecord();
  R.ComPort = 3;
  R.BaudRate = 19200;
  R.UserName = "JANE CALLER";
  // No line of the fixture gives an alias; the reader is expected to put the full name in both
  // fields.
  R.UserAlias = "JANE CALLER";
  R.UserLocation = "SPRINGFIELD";
  R.AnsiEnabled = 1;
  R.SecurityLevel = 50;
  R.MinutesAllowed = 30;
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("DORINFO1.DEF", DorInfoLines(), End); },
                              ReadDorInfoDef, R);
}

TEST_F(DropFileTest, CallInfoBbsFieldByField) {
  DoorInfoRecord R = StartRecord();
  R.UserName = "Jane Caller";
  R.UserAlias = "Jane Caller";
  R.BaudRate = 19200;
  R.UserLocation = "Springfield";
  R.SecurityLevel = 20;
  R.MinutesAllowed = 60;
  R.AnsiEnabled = 1;
  R.UserPhone = "555-0100";
  R.ComPort = 2;
  R.ErrorCorrecting = 1;
  R.NodeNumber = 2;
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("CALLINFO.BBS", CallInfoLines(), End); },
                              ReadCallInfoBbs, R);
}

TEST_F(DropFileTest, SfDoorsDatFieldByField) {
  DoorInfoRecord R = StartRecord();
  R.UserName = "Jane Caller";
  R.UserAlias = "Jane Caller";
  R.BaudRate = 2400;
  R.ComPort = 2;
  R.MinutesAllowed = 25;
  R.AnsiEnabled = 1;
  R.SecurityLevel = 99;
  R.ErrorCorrecting = 1;
  R.NodeNumber = 4;
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("SFDOORS.DAT", SfDoorsLines(), End); },
                              ReadSfDoorsDat, R);
}

TEST_F(DropFileTest, ChainTxtFieldByField) {
  DoorInfoRecord R = StartRecord();
  R.UserAlias = "Janie";
  R.UserName = "Jane Caller";
  R.SecurityLevel = 80;
  R.AnsiEnabled = 1;
  // 3600 seconds / 60.
  R.MinutesAllowed = 60;
  R.BaudRate = 14400;
  R.ComPort = 1;
  // The file name is in lower case here and in upper case in later tests. The reader is given no
  // name, so it has to find the file in either case.
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("chain.txt", ChainLines(), End); },
                              ReadChainTxt, R);
}

TEST_F(DropFileTest, TriBbsSysFieldByField) {
  DoorInfoRecord R = StartRecord();
  R.UserName = "Jane Caller";
  R.SecurityLevel = 30;
  R.AnsiEnabled = 1;
  R.MinutesAllowed = 40;
  R.NodeNumber = 5;
  R.ComPort = 2;
  R.BaudRate = 57600;
  R.ErrorCorrecting = 1;
  R.UserAlias = "Janie";
  ExpectReadWithEitherLineEnd([this](const char* End) { WriteLines("TriBBS.sys", TriBbsLines(), End); },
                              ReadTriBbsSys, R);
}

TEST_F(DropFileTest, PcBoardSysFieldByField) {
  // PCBOARD.SYS longer than one record; USERS of three records, the caller's the second.
  Write("PCBOARD.SYS", PcBoardRecord(2) + std::string(50, 'x'));
  // The neighbouring records differ from the caller's in location, phone and security, so picking
  // the first or third one shows up in all three. The caller's own texts carry outer blanks that
  // must be trimmed.
  Write("USERS", UsersRecord("nowhere", "000", 1) + UsersRecord("  SPRINGFIELD, IL ", " 555-0100", 0xFF) +
                     UsersRecord("elsewhere", "999", 2));
  // Cleared first, so the 1 expected below has to come from the 'Y' at offset 11.
  DoorInfo.AnsiEnabled = 0;
  ReadPcBoardSys();
  DoorInfoRecord R = StartRecord();
  R.ErrorCorrecting = 1;
  R.AnsiEnabled = 1;
  R.BaudRate = 9600;
  R.UserName = "JANE Q CALLER";
  R.UserAlias = "JANE Q CALLER";
  R.MinutesAllowed = 300;
  R.NodeNumber = 7;
  R.ComPort = 2;
  R.UserLocation = "SPRINGFIELD, IL";
  R.UserPhone = "555-0100";
  R.SecurityLevel = 255;  // unsigned byte
  ExpectDoorInfo(R);
}

// Each case overwrites a few bytes of an otherwise valid record and checks only the field those
// bytes feed.
TEST_F(DropFileTest, PcBoardSysByteFields) {
  struct Case {
    const char* What;
    std::size_t Offset;
    std::string Bytes;
    void (*Check)();
  };
  // The port is the character's code less 48: a blank gives 32 - 48 = -16 and 'A' gives 65 - 48 =
  // 17, with no range check. A rate that is not a number becomes 0, the local mode, but a '$'
  // prefix makes it hexadecimal: $2580 is 9600.
  const Case Cases[] = {
      {"rate of letters is local", 18, "FAST ", [] { EXPECT_EQ(DoorInfo.BaudRate, 0); }},
      {"rate of blanks is local", 18, "     ", [] { EXPECT_EQ(DoorInfo.BaudRate, 0); }},
      {"rate with a tab is no number", 18, "2400\t", [] { EXPECT_EQ(DoorInfo.BaudRate, 0); }},
      {"rate in hexadecimal", 18, "$2580", [] { EXPECT_EQ(DoorInfo.BaudRate, 9600); }},
      {"rate beyond 16 bits", 18, "57600", [] { EXPECT_EQ(DoorInfo.BaudRate, 57600); }},
      {"port digit 0", 125, "0", [] { EXPECT_EQ(DoorInfo.ComPort, 0); }},
      {"port blank", 125, " ", [] { EXPECT_EQ(DoorInfo.ComPort, -16); }},
      {"port letter A", 125, "A", [] { EXPECT_EQ(DoorInfo.ComPort, 17); }},
      {"node as a digit character", 111, "1", [] { EXPECT_EQ(DoorInfo.NodeNumber, 49); }},
      {"error correction not 1", 10, "Y", [] { EXPECT_EQ(DoorInfo.ErrorCorrecting, 0); }},
      {"ANSI lower-case y", 11, "y", [] { EXPECT_EQ(DoorInfo.AnsiEnabled, 0); }},
      {"negative minutes", 109, "\xFF\xFF", [] { EXPECT_EQ(DoorInfo.MinutesAllowed, -1); }},
      {"name of blanks", 84, std::string(25, ' '), [] {
         EXPECT_EQ(DoorInfo.UserName.Str(), "");
         EXPECT_EQ(DoorInfo.UserAlias.Str(), "");
       }},
      {"name keeps inner blanks and NULs", 84, std::string("\0A  B\0", 6) + std::string(19, ' '), [] {
         // The explicit length 6 keeps the NULs, at which a plain literal would end. With 19
         // blanks the field is its full 25 bytes, and only those 19 are trimmed, because a NUL
         // does not count as a blank.
         EXPECT_EQ(DoorInfo.UserName.Str(), std::string("\0A  B\0", 6));
       }},
  };
  Write("USERS", UsersRecord("x", "y", 10));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Record = PcBoardRecord(1);
    // Bytes of the same count are replaced, so the record stays 128 bytes long and the other
    // offsets do not move.
    Record.replace(C.Offset, C.Bytes.size(), C.Bytes);
    Write("PCBOARD.SYS", Record);
    DoorInfo = StartRecord();
    // Both flags start at 1 so that the cases expecting 0 prove the reader writes it. This reader
    // does clear ErrorCorrecting, unlike those in ErrorCorrectingIsOnlyEverSet.
    DoorInfo.ErrorCorrecting = 1;
    DoorInfo.AnsiEnabled = 1;
    ReadPcBoardSys();
    C.Check();
  }
}

// A case edits or shortens the DOOR.SYS fixture, and its Change applies the matching difference to
// DoorSysRecord(). An empty Change means that the edit must make no difference at all.
TEST_F(DropFileTest, DoorSysEdgeCases) {
  struct Case {
    const char* What;
    std::vector<std::pair<int, std::string>> Set;  // 1-based line, its new text
    int Keep;                                       // lines of the fixture kept, -1 all
    void (*Change)(DoorInfoRecord&);
  };
  // The Ctrl-Z case splits its literal in two because a \x escape takes in every hexadecimal digit
  // that follows and would swallow the 0100.
  const Case Cases[] = {
      {"port digit 0 leaves line 2 unread", {{1, "COM0:"}, {2, "fast"}}, -1, [](DoorInfoRecord& R) {
         R.ComPort = 0;
         R.BaudRate = 0;
       }},
      {"4th character a letter", {{1, "COMX"}}, -1, [](DoorInfoRecord& R) {
         R.ComPort = 0;
         R.BaudRate = 0;
       }},
      {"line shorter than four characters", {{1, "COM"}}, -1, [](DoorInfoRecord& R) {
         R.ComPort = 0;
         R.BaudRate = 0;
       }},
      {"a number followed by words", {{2, "38400 BPS MNP"}}, -1, [](DoorInfoRecord&) {}},
      {"values beyond 16 bits", {{4, "65541"}, {19, "40000"}}, -1, [](DoorInfoRecord& R) {
         // Node and minutes keep only the low 16 bits, read as signed: 65541 - 65536 = 5 and 40000
         // - 65536 = -25536.
         R.NodeNumber = 5;
         R.MinutesAllowed = -25536;
       }},
      {"300-character name", {{10, std::string(300, 'N')}}, -1,
       [](DoorInfoRecord& R) { R.UserName = std::string(255, 'N'); }},
      {"lower-case flags", {{20, "gr"}, {38, "y"}}, -1, [](DoorInfoRecord& R) {
         R.AnsiEnabled = 0;
         R.ErrorCorrecting = 0;
       }},
      {"GR with a trailing blank", {{20, "GR "}}, -1, [](DoorInfoRecord& R) { R.AnsiEnabled = 0; }},
      {"Ctrl-Z in the middle", {{12, "555-\x1A" "0100"}}, -1, [](DoorInfoRecord& R) {
         // Everything after the mark reads as the end of the file.
         R.UserPhone = "555-";
         // Past the end, numbers read as 0 and texts as empty; the fields are overwritten and do
         // not keep their earlier values.
         R.SecurityLevel = R.MinutesAllowed = 0;
         R.AnsiEnabled = R.ErrorCorrecting = 0;
         R.UserAlias = "";
       }},
      {"only 20 lines", {}, 20, [](DoorInfoRecord& R) {
         R.UserAlias = "";
         R.ErrorCorrecting = 0;
       }},
      {"only 9 lines", {}, 9, [](DoorInfoRecord& R) {
         R.UserName = R.UserLocation = R.UserPhone = R.UserAlias = "";
         R.SecurityLevel = R.MinutesAllowed = 0;
         R.AnsiEnabled = R.ErrorCorrecting = 0;
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<std::string> Lines = DoorSysLines();
    // Edits come before the cut below, so their line numbers must lie within the fixture's 1 to
    // 38; the index is not checked.
    for (const auto& [Line, Text] : C.Set) Lines[static_cast<std::size_t>(Line - 1)] = Text;
    if (C.Keep >= 0) Lines.resize(static_cast<std::size_t>(C.Keep));
    WriteLines("DOOR.SYS", Lines);
    DoorInfo = StartRecord();
    ReadDoorSys();
    DoorInfoRecord Want = DoorSysRecord();
    C.Change(Want);
    ExpectDoorInfo(Want);
  }
}

TEST_F(DropFileTest, DoorSysEmptyNumericLineShiftsLaterFields) {
  // Line 4 empty: the node comes from the first word of line 5, and every later field
  // from one line further down than its place in the format.
  std::vector<std::string> Lines(39, "0");
  Lines[0] = "COM2:";
  Lines[1] = "38400";
  Lines[3] = "";
  Lines[4] = "7 more words";
  Lines[10] = "Name";
  Lines[11] = "Place";
  Lines[12] = "Phone";
  Lines[15] = "111";
  Lines[19] = "46";
  Lines[20] = "GR";
  Lines[36] = "Alias";
  Lines[38] = "Y";
  WriteLines("DOOR.SYS", Lines);
  ReadDoorSys();
  DoorInfoRecord Want = StartRecord();
  Want.ComPort = 2;
  Want.BaudRate = 38400;
  Want.NodeNumber = 7;
  Want.UserName = "Name";
  Want.UserLocation = "Place";
  Want.UserPhone = "Phone";
  Want.SecurityLevel = 111;
  Want.MinutesAllowed = 46;
  Want.AnsiEnabled = 1;
  Want.UserAlias = "Alias";
  Want.ErrorCorrecting = 1;
  ExpectDoorInfo(Want);
}

TEST_F(DropFileTest, DorInfoDefEdgeCases) {
  struct Case {
    const char* What;
    int Line;  // 1-based line replaced
    std::string Text;
    void (*Change)(DoorInfoRecord&);
  };
  // The blank between the two halves of the name is added even when the second is empty. Port 0
  // does not suppress the rate here, in contrast to DOOR.SYS. ANSI needs the line to be exactly
  // "1".
  const Case Cases[] = {
      {"empty line 8 leaves a blank", 8, "", [](DoorInfoRecord& R) { R.UserName = R.UserAlias = "JANE "; }},
      {"port digit 0 still reads the rate", 4, "COM0", [](DoorInfoRecord& R) { R.ComPort = 0; }},
      {"ANSI 2", 10, "2", [](DoorInfoRecord& R) { R.AnsiEnabled = 0; }},
      {"ANSI with a blank before it", 10, " 1", [](DoorInfoRecord& R) { R.AnsiEnabled = 0; }},
      {"ANSI 0", 10, "0", [](DoorInfoRecord& R) { R.AnsiEnabled = 0; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<std::string> Lines = DorInfoLines();
    Lines[static_cast<std::size_t>(C.Line - 1)] = C.Text;
    WriteLines("dorinfo1.def", Lines);
    DoorInfo = StartRecord();
    ReadDorInfoDef();
    EXPECT_EQ(DoorInfo.BaudRate, 19200);
    // Copied from the result only to have a record for Change to work on; the comparison covers
    // just the name, alias, port and ANSI flag set below.
    DoorInfoRecord Want = DoorInfo;
    Want.UserName = Want.UserAlias = "JANE CALLER";
    Want.ComPort = 3;
    Want.AnsiEnabled = 1;
    C.Change(Want);
    EXPECT_EQ(DoorInfo.UserName.Str(), Want.UserName.Str());
    EXPECT_EQ(DoorInfo.UserAlias.Str(), Want.UserAlias.Str());
    EXPECT_EQ(DoorInfo.ComPort, Want.ComPort);
    EXPECT_EQ(DoorInfo.AnsiEnabled, Want.AnsiEnabled);
  }
  // Lines 7 and 8 both empty: a single blank.
  std::vector<std::string> Lines = DorInfoLines();
  Lines[6] = Lines[7] = "";
  WriteLines("dorinfo1.def", Lines);
  DoorInfo = StartRecord();
  ReadDorInfoDef();
  EXPECT_EQ(DoorInfo.UserName.Str(), " ");
}

// Text that is no number counts as code 0, giving 2400; a trailing blank spoils a number but
// leading ones do not. Numbers keep their low 16 bits, so 65539 acts as 3 and gives 9600, and $4
// is hexadecimal 4. Codes outside 0 to 5 leave the rate as it was.
TEST_F(DropFileTest, CallInfoBbsBaudCodesAndConnection) {
  struct Case {
    std::string Line2;
    int32_t Rate;
  };
  // The rate before reading is 1234, so a code that leaves it alone shows.
  const Case Codes[] = {{"0", 2400},     {"1", 300},  {"2", 1200},   {"3", 9600}, {"4", 19200},
                        {"5", 0},        {"6", 1234}, {"", 2400},    {"3 ", 2400}, {"  3", 9600},
                        {"fast", 2400},  {"-1", 1234}, {"65539", 9600}, {"$4", 19200}};
  for (const Case& C : Codes) {
    SCOPED_TRACE("line 2 '" + C.Line2 + "'");
    std::vector<std::string> Lines = CallInfoLines();
    Lines[1] = C.Line2;
    WriteLines("CALLINFO.BBS", Lines);
    DoorInfo = StartRecord();
    // Has to follow the reset, which would overwrite the marker.
    DoorInfo.BaudRate = 1234;
    ReadCallInfoBbs();
    EXPECT_EQ(DoorInfo.BaudRate, C.Rate);
  }

  struct Connection {
    std::string Line33;
    uint8_t ErrorCorrecting;
  };
  const Connection Connections[] = {
      {"Normal Connection", 0}, {"normal connection", 1}, {"Normal Connection ", 1}, {"", 1}};
  for (const Connection& C : Connections) {
    SCOPED_TRACE("line 33 '" + C.Line33 + "'");
    std::vector<std::string> Lines = CallInfoLines();
    Lines[32] = C.Line33;
    WriteLines("CALLINFO.BBS", Lines);
    // The reader can set ErrorCorrecting but does not clear it, so a 0 can be expected only from a
    // fresh record.
    DoorInfo = StartRecord();
    ReadCallInfoBbs();
    EXPECT_EQ(DoorInfo.ErrorCorrecting, C.ErrorCorrecting);
  }

  // Only 30 lines: line 33 reads empty, so error correction; the node reads 0.
  std::vector<std::string> Lines = CallInfoLines();
  Lines.resize(30);
  WriteLines("CALLINFO.BBS", Lines);
  DoorInfo = StartRecord();
  ReadCallInfoBbs();
  EXPECT_EQ(DoorInfo.ErrorCorrecting, 1);
  EXPECT_EQ(DoorInfo.NodeNumber, 0);
}

TEST_F(DropFileTest, ChainTxtMinutesAndFields) {
  struct Case {
    std::string Seconds;
    int16_t Minutes;
  };
  // Division by 60 drops the fraction towards zero, so -90 gives -1 and not -2. 40000 first
  // becomes 40000 - 65536 = -25536, and -25536 / 60 = -425.6 gives -425.
  const Case Cases[] = {{"59", 0},   {"90", 1},      {"120", 2}, {"-90", -1},
                        {"65656", 2},  // 65536 + 120: the low 16 bits first
                        {"40000", -425}};
  for (const Case& C : Cases) {
    SCOPED_TRACE("line 16 " + C.Seconds);
    std::vector<std::string> Lines = ChainLines();
    Lines[15] = C.Seconds;
    WriteLines("CHAIN.TXT", Lines);
    DoorInfo = StartRecord();
    ReadChainTxt();
    EXPECT_EQ(DoorInfo.MinutesAllowed, C.Minutes);
  }

  // An empty alias line stays empty; "1 " is not "1"; a port number outside 1..4 is kept.
  std::vector<std::string> Lines = ChainLines();
  Lines[1] = "";
  Lines[13] = "1 ";
  Lines[20] = "7";
  WriteLines("CHAIN.TXT", Lines);
  DoorInfo = StartRecord();
  ReadChainTxt();
  // The alias is not filled in from the name, as it is for formats without an alias line.
  EXPECT_EQ(DoorInfo.UserAlias.Str(), "");
  EXPECT_EQ(DoorInfo.UserName.Str(), "Jane Caller");
  EXPECT_EQ(DoorInfo.AnsiEnabled, 0);
  EXPECT_EQ(DoorInfo.ComPort, 7);
}

// The flag words must match in case as well: "TRUE" for SFDOORS.DAT, "Y" for TRIBBS.SYS.
TEST_F(DropFileTest, SfDoorsAndTriBbsFlagsAreExact) {
  std::vector<std::string> Sf = SfDoorsLines();
  Sf[9] = "True";
  Sf[20] = "true";
  Sf[5] = "9";
  WriteLines("SFDOORS.DAT", Sf);
  ReadSfDoorsDat();
  EXPECT_EQ(DoorInfo.AnsiEnabled, 0);
  EXPECT_EQ(DoorInfo.ErrorCorrecting, 0);
  EXPECT_EQ(DoorInfo.ComPort, 9);

  std::vector<std::string> Tri = TriBbsLines();
  Tri[5] = "y";
  Tri[15] = "y";
  Tri.resize(18);
  WriteLines("TRIBBS.SYS", Tri);
  // The SFDOORS.DAT read above left a name and an alias in DoorInfo; without this reset they could
  // hide what the second reader does.
  DoorInfo = StartRecord();
  ReadTriBbsSys();
  EXPECT_EQ(DoorInfo.AnsiEnabled, 0);
  EXPECT_EQ(DoorInfo.ErrorCorrecting, 0);
  EXPECT_EQ(DoorInfo.UserAlias.Str(), "");
  EXPECT_EQ(DoorInfo.UserName.Str(), "Jane Caller");
}

TEST_F(DropFileTest, DropFilePathAsALinuxDirectory) {
  // Start-up appends the backslash to a directory given the Linux way.
  std::filesystem::create_directories(Dir / "var/bbs/Node1");
  Dir.Write("var/bbs/Node1/DOOR.SYS", JoinLines(DoorSysLines(), "\n"));
  // The path mixes slashes with a final backslash and says node1 where the directory is Node1, so
  // the lookup has to accept both separators and ignore case in directory names too.
  DoorInfo.DropFilePath = Dir.Path + "/var/bbs/node1\\";
  ReadDoorSys();
  EXPECT_EQ(DoorInfo.UserName.Str(), "Jane Q Caller");
}

TEST(FileExists, OpensForReadingAndWriting) {
  TempDir Dir;
  Dir.Write("DOOR.SYS", "x");
  Dir.Write("RO.SYS", "x");
  // Root can open a 0444 file for writing, so merely trying to open it would not give the expected
  // answer when the tests run as root.
  chmod((Dir / "RO.SYS").c_str(), 0444);
  std::filesystem::create_directory(Dir / "Dir");
  EXPECT_TRUE(FileExists(Dir / "door.sys"));
  EXPECT_FALSE(FileExists(Dir / "ro.sys"));  // read-only counts as absent, also for root
  EXPECT_FALSE(FileExists(Dir / "none.sys"));
  EXPECT_FALSE(FileExists(Dir / "dir"));
  EXPECT_FALSE(FileExists(""));
  Dir.Enter();
  EXPECT_FALSE(FileExists(""));  // not the current directory
}

TEST(TrimBlanks, OnlyBlanksAround) {
  struct Case {
    std::string In, Out;
  };
  // Only the space character is trimmed. Tabs and NULs stay and also shield the blanks inside
  // them, as in the five-byte case, whose explicit length carries its NULs.
  const Case Cases[] = {{"  a b  ", "a b"}, {"     ", ""}, {"", ""}, {"\tx\t", "\tx\t"},
                        {std::string("\0 x \0", 5), std::string("\0 x \0", 5)}, {" x", "x"}, {"x ", "x"}};
  for (const Case& C : Cases) {
    Str255 S = C.In;
    TrimBlanks(S);
    EXPECT_EQ(S.Str(), C.Out);
  }
}

TEST_F(DropFileTest, RatesBeyondSixteenBitsKeepAllThirtyTwo) {
  // The rate is the one 32-bit field: 115200 cut to 16 bits would be -15872.
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    std::size_t RateLine;  // 0-based
    void (*Reader)();
  };
  // CALLINFO.BBS is left out because it stores a code instead of a rate, and PCBOARD.SYS because
  // its five characters cannot hold 115200.
  const Case Cases[] = {
      {"DOOR.SYS", DoorSysLines(), 1, ReadDoorSys},       {"DORINFO1.DEF", DorInfoLines(), 4, ReadDorInfoDef},
      {"SFDOORS.DAT", SfDoorsLines(), 4, ReadSfDoorsDat}, {"CHAIN.TXT", ChainLines(), 19, ReadChainTxt},
      {"TRIBBS.SYS", TriBbsLines(), 12, ReadTriBbsSys},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The second value is the largest that a signed 32-bit field can hold.
    for (const char* Rate : {"115200", "2147483647"}) {
      std::vector<std::string> Lines = C.Lines;
      Lines[C.RateLine] = Rate;
      WriteLines(C.Name, Lines);
      DoorInfo = StartRecord();
      C.Reader();
      EXPECT_EQ(DoorInfo.BaudRate, std::stol(Rate));
    }
  }
}

TEST_F(DropFileTest, ErrorCorrectingIsOnlyEverSet) {
  // Readers that may set the flag leave a 1 alone when their line does not set it.
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    std::size_t FlagLine;  // 0-based
    std::string Text;      // a line that does not set the flag
    void (*Reader)();
  };
  // DORINFO1.DEF and CHAIN.TXT have no line for this flag, and the PCBOARD.SYS reader does clear
  // it, so none of the three belongs here.
  const Case Cases[] = {
      {"DOOR.SYS", DoorSysLines(), 37, "N", ReadDoorSys},
      {"CALLINFO.BBS", CallInfoLines(), 32, "Normal Connection", ReadCallInfoBbs},
      {"SFDOORS.DAT", SfDoorsLines(), 20, "FALSE", ReadSfDoorsDat},
      {"TRIBBS.SYS", TriBbsLines(), 15, "N", ReadTriBbsSys},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Lines = C.Lines;
    Lines[C.FlagLine] = C.Text;
    WriteLines(C.Name, Lines);
    DoorInfo = StartRecord();
    DoorInfo.ErrorCorrecting = 1;
    C.Reader();
    EXPECT_EQ(DoorInfo.ErrorCorrecting, 1);
  }
}

TEST_F(DropFileTest, FieldsAReaderDoesNotSetKeepTheirValues) {
  // Start from a record whose every field differs from its default, so a reader that
  // writes a field it must leave alone shows even when it writes the default.
  const auto Marked = [] {
    DoorInfoRecord R = StartRecord();
    R.FirstName = "first";
    R.DoorTitle = "title";
    R.UserLocation = "place";
    R.UserPhone = "phone";
    R.ConfigLine3 = "three";
    R.ConfigLine4 = "four";
    R.LockedRate = 4800;
    R.NonStdIrq = 5;
    R.NodeNumber = 77;
    R.ErrorCorrecting = 1;
    return R;
  };
  struct Case {
    const char* Name;
    // A function and not a list of lines, since PCBOARD.SYS is binary and needs USERS beside it.
    std::function<void()> Write;
    void (*Reader)();
    // False means that the format supplies the field, so the marked value is expected to be
    // replaced and is not compared.
    bool KeepsLocation, KeepsPhone, KeepsNode;
  };
  const Case Cases[] = {
      {"DOOR.SYS", [this] { WriteLines("DOOR.SYS", DoorSysLines()); }, ReadDoorSys, false, false, false},
      {"DORINFO1.DEF", [this] { WriteLines("DORINFO1.DEF", DorInfoLines()); }, ReadDorInfoDef, false, true, true},
      {"CALLINFO.BBS", [this] { WriteLines("CALLINFO.BBS", CallInfoLines()); }, ReadCallInfoBbs, false, false, false},
      {"SFDOORS.DAT", [this] { WriteLines("SFDOORS.DAT", SfDoorsLines()); }, ReadSfDoorsDat, true, true, false},
      {"CHAIN.TXT", [this] { WriteLines("CHAIN.TXT", ChainLines()); }, ReadChainTxt, true, true, true},
      {"TRIBBS.SYS", [this] { WriteLines("TRIBBS.SYS", TriBbsLines()); }, ReadTriBbsSys, true, true, false},
      {"PCBOARD.SYS",
       [this] {
         Write("PCBOARD.SYS", PcBoardRecord(1));
         Write("USERS", UsersRecord("x", "y", 10));
       },
       ReadPcBoardSys, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Write();
    const DoorInfoRecord Want = Marked();
    DoorInfo = Want;
    C.Reader();
    // No reader touches these.
    EXPECT_EQ(DoorInfo.FirstName.Str(), Want.FirstName.Str());
    EXPECT_EQ(DoorInfo.DoorTitle.Str(), Want.DoorTitle.Str());
    EXPECT_EQ(DoorInfo.ConfigLine3.Str(), Want.ConfigLine3.Str());
    EXPECT_EQ(DoorInfo.ConfigLine4.Str(), Want.ConfigLine4.Str());
    EXPECT_EQ(DoorInfo.LockedRate, Want.LockedRate);
    // Marked() does not alter this path, because the readers use it to find their file.
    EXPECT_EQ(DoorInfo.DropFilePath.Str(), Want.DropFilePath.Str());
    EXPECT_EQ(DoorInfo.NonStdIrq, Want.NonStdIrq);
    // The fields outside this reader's format; every fixture that has the flag sets it.
    if (C.KeepsLocation) {
      EXPECT_EQ(DoorInfo.UserLocation.Str(), Want.UserLocation.Str());
    }
    if (C.KeepsPhone) {
      EXPECT_EQ(DoorInfo.UserPhone.Str(), Want.UserPhone.Str());
    }
    if (C.KeepsNode) {
      EXPECT_EQ(DoorInfo.NodeNumber, Want.NodeNumber);
    }
    // This holds for two reasons: formats without the flag leave the marked 1 alone, and the other
    // fixtures contain the text or byte that sets it.
    EXPECT_EQ(DoorInfo.ErrorCorrecting, 1);
  }
}

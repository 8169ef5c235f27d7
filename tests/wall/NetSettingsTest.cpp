// qvane.net: what a sysop writes is taken or refused with its line and the reason.
#include <gtest/gtest.h>

#include <string>

#include "wall/NetSettings.h"

namespace {
const std::string Good =
    "# Board A, a spoke of the hub\r\n"
    "address = 21:1/100\r\n"
    "name = Board A\r\n"
    "outbound = /var/spool/ftn/outb\r\n"
    "\r\n"
    "inbound = /var/spool/ftn/inb\r\n"
    "link = 21:1/1 moderator\r\n"
    "  link=21:2/5.3   hold  \r\n";

struct BadCase {
  const char* Name;
  std::string Text;
  std::string Error;
};
}  // namespace

TEST(NetSettings, AGoodFileGivesEveryValue) {
  NetSettings S;
  std::string Error;
  ASSERT_TRUE(ParseNetSettings(Good, S, Error)) << Error;
  EXPECT_EQ(NetAddressText(S.Address), "21:1/100");
  EXPECT_EQ(S.Name, "Board A");
  EXPECT_EQ(S.Outbound, "/var/spool/ftn/outb");
  EXPECT_EQ(S.Inbound, "/var/spool/ftn/inb");
  // An ASSERT, since the lines below index both links and would read past the end of a shorter
  // list.
  ASSERT_EQ(S.Links.size(), 2u);
  EXPECT_EQ(NetAddressText(S.Links[0].Address), "21:1/1");
  EXPECT_TRUE(S.Links[0].Moderator);
  // A link with no flavour word counts as normal.
  EXPECT_EQ(S.Links[0].Kind, Flavour::Normal);
  EXPECT_EQ(NetAddressText(S.Links[1].Address), "21:2/5.3");
  EXPECT_FALSE(S.Links[1].Moderator);
  EXPECT_EQ(S.Links[1].Kind, Flavour::Hold);
}

// The rows mark the limits: 32767 is taken and 32768 refused, zone 0 is refused while net and node
// may be 0, and a point of 0 is dropped when the address is shown, so 21:1/100.0 comes back as
// 21:1/100.
TEST(NetSettings, AddressesAreTakenOnlyWhole) {
  const struct {
    const char* Text;
    bool Ok;
    const char* Shown;
  } Cases[] = {
      {"21:1/100", true, "21:1/100"},     {"1:0/0", true, "1:0/0"},         {"21:1/100.7", true, "21:1/100.7"},
      {"21:1/100.0", true, "21:1/100"},   {"32767:32767/32767.32767", true, "32767:32767/32767.32767"},
      {"0:1/1", false, ""},               {"21:1", false, ""},              {"21/1:1", false, ""},
      {"21:1/100.", false, ""},           {"21:1/0100", false, ""},         {"21:1/+1", false, ""},
      {"21:1/32768", false, ""},          {"21:1/1@fidonet", false, ""},    {" 21:1/1", false, ""},
      {"", false, ""},
  };
  for (const auto& C : Cases) {
    NetAddress A;
    EXPECT_EQ(ParseNetAddress(C.Text, A), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(NetAddressText(A), C.Shown) << C.Text;
    }
  }
}

class NetSettingsRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(NetSettingsRefused, NamesTheLineAndTheReason) {
  NetSettings S;
  std::string Error;
  EXPECT_FALSE(ParseNetSettings(GetParam().Text, S, Error));
  // The whole message is compared, so a change of wording in the parser has to be made in the
  // table as well.
  EXPECT_EQ(Error, GetParam().Error);
}

namespace {
std::string With(const std::string& Extra) { return Good + Extra; }
// Drops each line that holds Key anywhere in it, so "link" takes out both links. A value or remark
// in Good that contained a key would go with it.
std::string Without(const std::string& Key) {
  std::string Text;
  std::size_t Pos = 0;
  while (Pos < Good.size()) {
    // Good has to end in a newline: otherwise find gives npos, adding 1 wraps it to 0, and the
    // loop starts again from the top without end.
    const std::size_t End = Good.find('\n', Pos) + 1;
    const std::string Line = Good.substr(Pos, End - Pos);
    if (Line.find(Key) == std::string::npos) Text += Line;
    Pos = End;
  }
  return Text;
}

const BadCase BadCases[] = {
    {"unknown key", With("adress = 1:1/1\n"), "qvane.net line 9: unknown setting 'adress' (address, name, outbound, inbound, link)"},
    {"no equals", With("link 21:1/2\n"), "qvane.net line 9: not a 'key = value' line"},
    {"address twice", With("address = 21:1/101\n"), "qvane.net line 9: address is given twice"},
    {"bad address", "address = 21:1\n", "qvane.net line 1: not an address (zone:net/node or zone:net/node.point): '21:1'"},
    {"empty value", "name =\n", "qvane.net line 1: name has no value"},
    {"long name", "name = Twenty-one characters\n", "qvane.net line 1: the name is longer than 20 characters"},
    {"name not ascii", "name = Caf\xC3\xA9\n", "qvane.net line 1: the name may hold printable ASCII characters only"},
    {"control byte", "name = A\x1B[2J\n", "qvane.net line 1: a control byte in the line"},
    {"link word", With("link = 21:1/2 trusted\n"),
     "qvane.net line 9: after a link's address only 'moderator' and one of 'normal', 'crash', 'hold' may follow, not "
     "'trusted'"},
    {"two flavours", With("link = 21:1/2 hold crash\n"), "qvane.net line 9: the link's flavour is given twice"},
    {"link twice", With("link = 21:1/1\n"), "qvane.net line 9: the link 21:1/1 is given twice"},
    {"link to itself", With("link = 21:1/100\n"), "qvane.net line 9: the link 21:1/100 is this board's own address"},
    {"no address", Without("address"), "qvane.net: address is missing"},
    {"no name", Without("name"), "qvane.net: name is missing"},
    {"no outbound", Without("outbound"), "qvane.net: outbound is missing"},
    {"no inbound", Without("inbound"), "qvane.net: inbound is missing"},
    {"no link", Without("link"), "qvane.net: a link is missing"},
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, NetSettingsRefused, ::testing::ValuesIn(BadCases),
                         [](const auto& Info) {
                           std::string Name;
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "link word" becomes "linkword". Names must still differ once
                           // stripped.
                           for (const char* P = Info.param.Name; *P; ++P)
                             if (std::isalnum(static_cast<unsigned char>(*P))) Name += *P;
                           return Name;
                         });

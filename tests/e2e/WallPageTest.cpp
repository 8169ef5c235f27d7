// SPDX-License-Identifier: MIT
// quorvane --wall DIR --html: the wall as a web page, rendered by a real browser
// (headless Chromium): each entry's text where it belongs, newest first, in the
// colours of qvane.cfg, and no caller's text ever becoming markup.
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/Cp437.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/WallSession.h"

namespace {
using Entry = std::array<std::string, 6>;

// The page of the wall in Dir; Status the tool's exit code.
std::string Page(const TempDir& Dir, int& Status, const std::string& Extra = "") {
  return Shell(Quote(QUORVANE_BINARY) + " --wall " + Quote(Dir.Path) + " --html" + Extra + " 2>&1", Status);
}

// Chromium on Dir/page.html with What (--screenshot=..., --dump-dom) and a profile of
// its own that starts empty; its standard output.
std::string Chromium(const TempDir& Dir, const std::string& What, int& Status) {
  std::string Command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--hide-scrollbars --window-size=900,700 --user-data-dir=" +
                        Quote(Dir / "profile") + " ";
  // Its own sandbox cannot start as root.
  if (geteuid() == 0) Command += "--no-sandbox ";
  return Shell(Command + What + " " + Quote("file://" + Dir / "page.html") + " 2>" + Quote(Dir / "chromium.err"),
               Status);
}

struct Picture {
  png_uint_32 Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  std::array<int, 3> At(int X, int Y) const {
    const std::size_t I = (static_cast<std::size_t>(Y) * Width + static_cast<std::size_t>(X)) * 3;
    return {Rgb[I], Rgb[I + 1], Rgb[I + 2]};
  }
};

bool ReadPng(const std::string& Path, Picture& P) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) return false;
  Image.format = PNG_FORMAT_RGB;
  P.Width = Image.width;
  P.Height = Image.height;
  P.Rgb.resize(PNG_IMAGE_SIZE(Image));
  return png_image_finish_read(&Image, nullptr, P.Rgb.data(), 0, nullptr) != 0;
}

bool Near(const std::array<int, 3>& A, const std::array<int, 3>& B) {
  for (int I = 0; I < 3; ++I)
    if (std::abs(A[I] - B[I]) > 8) return false;
  return true;
}

// What one 20-pixel row of the page's text shows: how many pixels are of each colour
// asked for, how many are not black at all, and how far right anything is drawn.
struct RowLook {
  std::vector<int> Of;
  int Lit = 0;
  int Right = -1;
};

RowLook Look(const Picture& P, int Row, const std::vector<std::array<int, 3>>& Colors) {
  RowLook L;
  L.Of.assign(Colors.size(), 0);
  // The page's text starts 16 pixels from the top, 20 pixels a row.
  for (int Y = 16 + 20 * Row; Y < 16 + 20 * (Row + 1); ++Y)
    for (int X = 0; X < static_cast<int>(P.Width); ++X) {
      const auto C = P.At(X, Y);
      if (C[0] + C[1] + C[2] > 30) {
        ++L.Lit;
        L.Right = std::max(L.Right, X);
      }
      for (std::size_t I = 0; I < Colors.size(); ++I) L.Of[I] += Near(C, Colors[I]);
    }
  return L;
}

// The text of the page's <pre> as a browser has parsed it, tags dropped.
std::string PreText(const std::string& Dom) {
  const std::size_t From = Dom.find("<pre>"), To = Dom.find("</pre>");
  if (From == std::string::npos || To == std::string::npos) return {};
  const std::string Marked = std::regex_replace(Dom.substr(From + 5, To - From - 5), std::regex("<[^>]*>"), "");
  // Entities in one pass, so that "&amp;lt;" is "&lt;" as text.
  std::string Text;
  for (std::size_t I = 0; I < Marked.size(); ++I) {
    bool Replaced = false;
    for (const auto& [Entity, Char] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                       {"&nbsp;", "\u00A0"}, {"&amp;", "&"}})
      if (Marked.compare(I, std::strlen(Entity), Entity) == 0) {
        Text += Char;
        I += std::strlen(Entity) - 1;
        Replaced = true;
        break;
      }
    if (!Replaced) Text += Marked[I];
  }
  return Text;
}

std::string Rule() {
  std::string R;
  for (int I = 0; I < 78; ++I) R += "\u2500";
  return R;
}

// The page's text for Entries (oldest first), as the caller would read it.
std::string Expected(const std::vector<Entry>& Entries) {
  std::string Text;
  for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) {
    Text += Rule() + "\n";
    for (const std::string& Line : *It) Text += Cp437ToUtf8(Line) + "\n";
  }
  return Text + Rule() + "\n";
}
}  // namespace

TEST(WallPage, BrowserShowsEachEntryWhereItBelongsInTheWallsColoursNewestFirst) {
  TempDir Dir;
  // Text light green, signatures 30 (yellow on blue, as the door forms it), rules light red.
  Dir.Write("qvane.cfg", "10\r\n30\r\n12\r\n0\r\ntitle.ans\r\ntitle.asc\r\n");
  const std::vector<Entry> Wall = {
      {"Oldest of three", "", "", "", "", "First Caller"},
      {"The middle one, with a longer first line", "two", "", "\xB0\xB1\xB2\xDB", "", "Second Caller"},
      {"Newest", "", "three lines down", "", "last line here", "Third"},
  };
  Dir.Write("Wall.dat", WallBytes(Wall));
  int Status = -1;
  Dir.Write("page.html", Page(Dir, Status));
  ASSERT_EQ(Status, 0) << Dir.Read("page.html");

  Chromium(Dir, "--screenshot=" + Quote(Dir / "shot.png"), Status);
  ASSERT_EQ(Status, 0) << Dir.Read("chromium.err");
  Picture Shot;
  ASSERT_TRUE(ReadPng(Dir / "shot.png", Shot));
  const std::array<int, 3> Green{0x55, 0xFF, 0x55}, Yellow{0xFF, 0xFF, 0x55}, Blue{0x00, 0x00, 0xAA},
      Red{0xFF, 0x55, 0x55};
  const std::vector<std::array<int, 3>> Colors = {Green, Yellow, Blue, Red};
  enum { OfGreen, OfYellow, OfBlue, OfRed };

  // Nothing but black around the text: the page's background.
  EXPECT_EQ(Shot.At(2, 2), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Shot.At(Shot.Width - 3, Shot.Height - 3), (std::array<int, 3>{0, 0, 0}));

  // A rule is 78 characters: from it the width of one.
  const RowLook First = Look(Shot, 0, Colors);
  ASSERT_GT(First.Of[OfRed], 78);
  const double Cell = (First.Right + 1 - 16) / 78.0;
  ASSERT_GT(Cell, 5.0);

  int Row = 0;
  auto ExpectRule = [&] {
    const RowLook L = Look(Shot, Row, Colors);
    SCOPED_TRACE("row " + std::to_string(Row) + ": rule");
    EXPECT_GT(L.Of[OfRed], 78);
    EXPECT_EQ(L.Of[OfGreen] + L.Of[OfYellow], 0);
    EXPECT_NEAR(L.Right, First.Right, 1);
    ++Row;
  };
  for (auto It = Wall.rbegin(); It != Wall.rend(); ++It) {
    ExpectRule();
    for (int Line = 0; Line < 6; ++Line, ++Row) {
      const std::string& Text = (*It)[static_cast<std::size_t>(Line)];
      const RowLook L = Look(Shot, Row, Colors);
      SCOPED_TRACE("row " + std::to_string(Row) + ": \"" + Text + "\"");
      if (Text.empty()) {
        EXPECT_EQ(L.Lit, 0);
        continue;
      }
      // Drawn up to the end of its last character, and no further.
      EXPECT_GT(L.Right, 16 + (Text.size() - 1) * Cell);
      EXPECT_LE(L.Right, 16 + Text.size() * Cell + 1);
      EXPECT_EQ(L.Of[OfRed], 0);
      if (Line < 5) {
        EXPECT_GT(L.Of[OfGreen], 0);
        EXPECT_EQ(L.Of[OfYellow] + L.Of[OfBlue], 0);
      } else {
        EXPECT_GT(L.Of[OfYellow], 0);
        EXPECT_GT(L.Of[OfBlue], 100);  // the blue behind the signature
        EXPECT_EQ(L.Of[OfGreen], 0);
      }
    }
  }
  ExpectRule();
  EXPECT_EQ(Look(Shot, Row, Colors).Lit, 0);  // and nothing below

  // The text itself, as the browser read it.
  const std::string Dom = Chromium(Dir, "--dump-dom", Status);
  ASSERT_EQ(Status, 0) << Dir.Read("chromium.err");
  EXPECT_EQ(PreText(Dom), Expected(Wall));
  EXPECT_NE(Dom.find("<title>Quorvane graffiti wall</title>"), std::string::npos);
}

TEST(WallPage, MarkupScriptEntitiesQuotesAndControlBytesFromCallersStayText) {
  TempDir Dir;
  const std::vector<Entry> Wall = {
      {"<script>alert('wall')</script>", "Tom & Jerry &amp; &lt;b&gt; &#60;", "\"><img src=x onerror=alert(1)>",
       "<a href=\"http://example.com/\">click</a>", "it's 'quoted' and \"double\"", "</pre><style>*{color:red}</style>"},
      {"\x01\x02\x07 bell \x08\x09tab \x0B\x0C", "\x1B[31mred\x1B[0m \x1B]0;title\x07", "\x7F\xFF\xC4\x1C\x1D?", "<!--",
       "]]> <![CDATA[ x", "Sig <b>nature</b>"},
  };
  Dir.Write("Wall.dat", WallBytes(Wall));
  int Status = -1;
  const std::string Html = Page(Dir, Status);
  ASSERT_EQ(Status, 0) << Html;
  Dir.Write("page.html", Html);

  // The page's own markup only: every tag is one of these, with no attribute that runs
  // or fetches anything, and its style fetches nothing either.
  const std::regex Tag("<(/?)([!a-zA-Z]+)([^>]*)>");
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Tag); It != std::sregex_iterator(); ++It) {
    const std::string Name = (*It)[2], Attributes = (*It)[3];
    EXPECT_TRUE(Name == "!DOCTYPE" || Name == "html" || Name == "head" || Name == "meta" || Name == "title" ||
                Name == "style" || Name == "body" || Name == "pre" || Name == "span")
        << Name;
    EXPECT_TRUE(std::regex_match(Attributes, std::regex(R"(( (class|lang|charset|name|content)="[^"<>]*"| html)*)")))
        << Attributes;
  }
  const std::string Css = Html.substr(Html.find("<style>"), Html.find("</style>") - Html.find("<style>"));
  for (const char* Fetch : {"url(", "@import", "http"}) EXPECT_EQ(Css.find(Fetch), std::string::npos) << Fetch;
  // No control byte but the line ends: the bytes are their glyphs.
  for (const char C : Html) EXPECT_TRUE(static_cast<unsigned char>(C) >= 0x20 || C == '\n') << int(C);

  // What the browser made of it: only the page's elements, and the callers' text as text
  // (the 0x1A ends the file's line as it ends a file: the door reads nothing after it).
  const std::string Dom = Chromium(Dir, "--dump-dom", Status);
  ASSERT_EQ(Status, 0) << Dir.Read("chromium.err");
  for (const char* Element : {"<script", "<img", "<a ", "<b>", "<!--"})
    EXPECT_EQ(Dom.find(Element), std::string::npos) << Element;
  EXPECT_EQ(std::count(Dom.begin(), Dom.end(), '<') - std::count(Html.begin(), Html.end(), '<'), 0);
  EXPECT_EQ(Dom.substr(Dom.find("<pre>")).find("<style"), std::string::npos);
  EXPECT_EQ(PreText(Dom), Expected(Wall));
}

TEST(WallPage, EmptyWallAndTheToolsErrors) {
  TempDir Dir;
  int Status = -1;
  // No wall yet: what the caller is told, under a rule, in the default colours.
  const std::string Clean = Page(Dir, Status);
  EXPECT_EQ(Status, 0);
  EXPECT_NE(Clean.find("<span class=\"f13\">" + Rule() + "</span>\n<span class=\"f9\">   Wall is Clean! Try adding "
                       "to it.</span>\n</pre>"),
            std::string::npos)
      << Clean;

  const struct {
    std::string Settings, Extra;
    std::string Says;
  } Cases[] = {
      {"x\r\n", "", "cannot read " + Dir.Path + "/qvane.cfg: a line that must be a number is not one"},
      {"", " --remove 1", "--remove and --html do not go together"},
      {"", " --html", "unexpected '--html'"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Says);
    if (!C.Settings.empty()) Dir.Write("qvane.cfg", C.Settings);
    const std::string Out = Page(Dir, Status, C.Extra);
    EXPECT_EQ(Status, 1);
    EXPECT_NE(Out.find(C.Says), std::string::npos) << Out;
    EXPECT_EQ(Out.find("<html"), std::string::npos);
    std::remove((Dir / "qvane.cfg").c_str());
  }
}

// SPDX-License-Identifier: MIT
#include "wall/WallPage.h"

#include <string_view>

#include "platform/text/Cp437.h"

namespace {
// The PC's sixteen colours as its VGA palette draws them.
constexpr const char* PcColors[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Style() {
  std::string Css =
      "html{background:#000}"
      "body{margin:0;background:#000;color:#aaaaaa}"
      "pre{margin:16px;font:16px/20px \"DejaVu Sans Mono\",\"Liberation Mono\",monospace;white-space:pre}";
  for (int C = 0; C < 16; ++C) Css += ".f" + std::to_string(C) + "{color:" + PcColors[C] + "}";
  for (int C = 1; C < 8; ++C) Css += ".b" + std::to_string(C) + "{background:" + PcColors[C] + "}";
  return Css;
}

// Every byte is a glyph (Cp437ToUtf8 leaves no control code), so escaping the five
// characters HTML gives a meaning is all it takes for text to stay text.
void AppendEscaped(std::string& Out, std::string_view Cp437Text) {
  for (const char C : Cp437ToUtf8(Cp437Text)) {
    switch (C) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&#39;"; break;
      default: Out += C;
    }
  }
}

// One row in a setting's colour, on black as the door sets it: the attribute is formed
// as the door forms it, so a colour above 15 also gives a background (30: yellow on
// blue). Blinking is not shown.
void AppendRow(std::string& Out, int16_t Color, std::string_view Cp437Text) {
  const int Attr = Color & 0xFF;
  Out += "<span class=\"f" + std::to_string(Attr & 15);
  if (((Attr >> 4) & 7) != 0) Out += " b" + std::to_string((Attr >> 4) & 7);
  Out += "\">";
  AppendEscaped(Out, Cp437Text);
  Out += "</span>\n";
}
}  // namespace

std::string WallPage(const WallEntries& Table, int16_t Count, const WallSettingsRecord& Settings) {
  const std::string Rule(78, '\xC4');
  std::string Out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>Quorvane graffiti wall</title>\n<style>" +
      Style() + "</style>\n</head>\n<body>\n<pre>";
  if (Count == 0) {
    AppendRow(Out, Settings.RuleColor, Rule);
    AppendRow(Out, Settings.TextColor, "   Wall is Clean! Try adding to it.");
  }
  for (int K = Count - 1; K >= 0; --K) {
    const WallEntry& Entry = Table[static_cast<std::size_t>(K)];
    AppendRow(Out, Settings.RuleColor, Rule);
    for (const auto& Line : Entry.Lines) AppendRow(Out, Settings.TextColor, Line.View());
    AppendRow(Out, Settings.SignatureColor, Entry.Signature.View());
  }
  if (Count > 0) AppendRow(Out, Settings.RuleColor, Rule);
  Out += "</pre>\n</body>\n</html>\n";
  return Out;
}

#include "platform/dos/Visit.h"

#include "platform/text/Cp437.h"

VisitRecord Visit = {};

namespace {
// A quoted field value: every byte a glyph (so no line end or escape gets into the
// log), quotes and backslashes escaped.
std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (const char C : Cp437ToUtf8(Text)) {
    if (C == '"' || C == '\\') Out += '\\';
    Out += C;
  }
  return Out + "\"";
}
}  // namespace

std::string VisitLogLine(const VisitRecord& Record, const ProgramEnd& End, const std::string& Line) {
  std::string How = EndReasonText(End.Reason);
  if (!End.Detail.empty()) How += ": " + End.Detail;
  std::string Text;
  Text += "node=" + (Record.CallerKnown ? std::to_string(Record.Node) : std::string("-"));
  Text += " caller=" + Quoted(Record.Caller);
  Text += " line=" + Quoted(Record.CallerKnown ? Line : std::string());
  Text += " minutes=" + std::to_string(Record.Minutes);
  Text += " added=" + std::to_string(Record.EntriesAdded);
  Text += " saved=" + std::to_string(Record.EntriesSaved);
  Text += " exit=" + std::to_string(End.Code);
  Text += " end=" + Quoted(How);
  return Text;
}

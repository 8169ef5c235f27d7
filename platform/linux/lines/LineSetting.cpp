/*
 * Turns the text of a COM port's setting into a LineSetting and back into text for messages. The
 * value is cut at its commas: the first item chooses the kind of line, the rest are options
 * applied in order. Nothing is opened here and nothing is thrown for bad text: the first fault
 * found is put into Error, which callers must check before they use the other fields.
 */
#include "platform/linux/lines/LineSetting.h"

#include <charconv>
#include <vector>

namespace {
// Empty items are kept, so "a,,b" gives "a", "" and "b", and even empty text gives one item. The
// views point into Text's storage and must not outlive it.
std::vector<std::string_view> SplitCommas(std::string_view Text) {
  std::vector<std::string_view> Items;
  for (;;) {
    const std::size_t Comma = Text.find(',');
    Items.push_back(Text.substr(0, Comma));
    if (Comma == std::string_view::npos) return Items;
    Text.remove_prefix(Comma + 1);
  }
}

// The whole of Text must be the number: "12x", "+5" and " 5" fail. Value is written before the
// range check, so 70000 against a limit of 65535 returns false but leaves 70000 in Value.
bool ParseNumber(std::string_view Text, int Low, int High, int& Value) {
  if (Text.empty()) return false;
  const char* End = Text.data() + Text.size();
  auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
  return Ec == std::errc() && Ptr == End && Value >= Low && Value <= High;
}

// HOST:PORT, the host possibly an IPv6 address in brackets.
bool ParseEndpoint(std::string_view Text, LineSetting& Setting) {
  // The last colon is the separator, since an IPv6 host has its own: "[::1]:2323" splits into
  // "[::1]" and "2323".
  const std::size_t Colon = Text.rfind(':');
  if (Colon == std::string_view::npos) return false;
  std::string_view Host = Text.substr(0, Colon);
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
  int PortNumber = 0;
  if (Host.empty() || !ParseNumber(Text.substr(Colon + 1), 1, 65535, PortNumber)) return false;
  Setting.Host = std::string(Host);
  // Written back from the number, so a port given as "0080" becomes "80".
  Setting.Service = std::to_string(PortNumber);
  return true;
}
}  // namespace

LineSetting ParseLineSetting(std::string_view Value, int Port) {
  LineSetting Setting;
  if (Value.empty()) {
    Setting.Path = "/dev/ttyS" + std::to_string(Port - 1);
    return Setting;
  }
  Setting.Written = std::string(Value);
  const std::vector<std::string_view> Items = SplitCommas(Value);
  const std::string_view Line = Items[0];
  if (Line == "stdio") {
    Setting.Kind = LineKind::Stdio;
  } else if (Line.starts_with("fd:")) {
    Setting.Kind = LineKind::Descriptor;
    if (!ParseNumber(Line.substr(3), 0, 1 << 20, Setting.Fd)) Setting.Error = "fd: needs a descriptor number";
  } else if (Line.starts_with("tcp:")) {
    Setting.Kind = LineKind::Listen;
    Setting.Telnet = true;  // a caller reaching a listening port speaks telnet
    if (!ParseEndpoint(Line.substr(4), Setting)) Setting.Error = "tcp: needs HOST:PORT";
  } else if (Line.starts_with("connect:")) {
    Setting.Kind = LineKind::Connect;
    if (!ParseEndpoint(Line.substr(8), Setting)) Setting.Error = "connect: needs HOST:PORT";
  } else if (Line.starts_with("/")) {
    Setting.Path = std::string(Line);
  } else {
    Setting.Error = "not a line (a device path, stdio, fd:N, tcp:HOST:PORT or connect:HOST:PORT)";
  }
  // An Error from the line item skips the options, and a bad option ends the loop, so the first
  // message is never overwritten.
  for (std::size_t I = 1; I < Items.size() && Setting.Error.empty(); ++I) {
    const std::string_view Option = Items[I];
    if (Option == "telnet")
      Setting.Telnet = true;
    else if (Option == "utf8" || Option == "cp437") {
      const LineCharset Charset = Option == "utf8" ? LineCharset::Utf8 : LineCharset::Cp437;
      // Repeating the same charset is accepted; only two different ones clash.
      if (Setting.Charset != LineCharset::ByTerminal && Setting.Charset != Charset)
        Setting.Error = "utf8 and cp437 contradict each other";
      Setting.Charset = Charset;
    } else if (Option.starts_with("irq=")) {
      if (!ParseNumber(Option.substr(4), 0, 15, Setting.Irq)) Setting.Error = "irq= needs a number 0..15";
    } else
      Setting.Error = "unknown option '" + std::string(Option) + "' (telnet, utf8, cp437, irq=N)";
  }
  return Setting;
}

std::string DescribeLineSetting(const LineSetting& Setting) {
  if (!Setting.Error.empty()) return Setting.Written;
  switch (Setting.Kind) {
    case LineKind::Device: return Setting.Path;
    case LineKind::Stdio: return "stdio";
    case LineKind::Descriptor: return "fd:" + std::to_string(Setting.Fd);
    case LineKind::Listen: return "tcp:" + Setting.Host + ":" + Setting.Service;
    case LineKind::Connect: return "connect:" + Setting.Host + ":" + Setting.Service;
  }
  return {};
}

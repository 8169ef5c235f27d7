/*
 * Reads the board's network settings from a small text file and converts network addresses to and
 * from text. ReadNetSettings loads the whole file into memory and hands it to ParseNetSettings,
 * which goes line by line and stops at the first fault with a message in Error. Checks that need
 * the whole file, such as a link to the board's own address or an absent setting, run after the
 * last line. ParseNetAddress and NetAddressText also serve the wall bundles, so a change to the
 * address format changes those too.
 */
#include "wall/NetSettings.h"

#include <charconv>

#include "platform/dos/DosFile.h"

namespace {
// Both the name that is opened and the start of each error message.
constexpr const char* FileName = "qvane.net";
// Far more than any board's settings: a larger file is not one.
constexpr std::size_t FileMax = 64 * 1024;

// At most five digits and no leading zero, so "0" and "32767" pass while "05" and "32768" do not.
// Value is written only on success.
bool ParseNumber(std::string_view Text, uint16_t& Value) {
  if (Text.empty() || Text.size() > 5 || (Text.size() > 1 && Text[0] == '0')) return false;
  unsigned Number = 0;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Number);
  if (Ec != std::errc() || End != Text.data() + Text.size() || Number > 32767) return false;
  Value = static_cast<uint16_t>(Number);
  return true;
}

// Returns a view into the same bytes; a text of blanks alone comes back empty.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

// Runs of blanks and tabs count as one separator, so no word is empty; a text without words gives
// an empty list.
std::vector<std::string_view> Words(std::string_view Text) {
  std::vector<std::string_view> Found;
  std::size_t I = 0;
  while (I < Text.size()) {
    while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t')) ++I;
    const std::size_t Start = I;
    while (I < Text.size() && Text[I] != ' ' && Text[I] != '\t') ++I;
    if (I > Start) Found.push_back(Text.substr(Start, I - Start));
  }
  return Found;
}

std::string Quote(std::string_view Text) { return "'" + std::string(Text) + "'"; }
}  // namespace

// "1:234/5.6" gives zone 1, net 234, node 5 and point 6. The zone may not be 0, the other numbers
// may. A second ':' or '/' ends up inside one of the numbers and fails there. Address is left as
// it was on failure.
bool ParseNetAddress(std::string_view Text, NetAddress& Address) {
  const std::size_t Colon = Text.find(':');
  const std::size_t Slash = Text.find('/');
  if (Colon == std::string_view::npos || Slash == std::string_view::npos || Slash < Colon) return false;
  // Searched from the slash on, so a dot further left becomes part of the zone or net text and is
  // refused by ParseNumber.
  const std::size_t Dot = Text.find('.', Slash);
  NetAddress Parsed;
  if (!ParseNumber(Text.substr(0, Colon), Parsed.Zone) || Parsed.Zone == 0) return false;
  if (!ParseNumber(Text.substr(Colon + 1, Slash - Colon - 1), Parsed.Net)) return false;
  const std::size_t NodeEnd = Dot == std::string_view::npos ? Text.size() : Dot;
  if (!ParseNumber(Text.substr(Slash + 1, NodeEnd - Slash - 1), Parsed.Node)) return false;
  if (Dot != std::string_view::npos && !ParseNumber(Text.substr(Dot + 1), Parsed.Point)) return false;
  Address = Parsed;
  return true;
}

std::string NetAddressText(const NetAddress& A) {
  std::string Text = std::to_string(A.Zone) + ":" + std::to_string(A.Net) + "/" + std::to_string(A.Node);
  // Point 0 is left out, so "1:2/3.0" is read and written back as "1:2/3".
  if (A.Point != 0) Text += "." + std::to_string(A.Point);
  return Text;
}

// The pointer leads into Settings.Links and is valid only until that list changes; null when no
// link has the address.
const NetLink* FindLink(const NetSettings& Settings, const NetAddress& Address) {
  for (const NetLink& Link : Settings.Links)
    if (Link.Address == Address) return &Link;
  return nullptr;
}

// Settings is reset first and filled along the way, so after a failure it may be half filled. Use
// it only when the result is true.
bool ParseNetSettings(std::string_view Bytes, NetSettings& Settings, std::string& Error) {
  Settings = NetSettings{};
  bool HaveAddress = false, HaveName = false, HaveOutbound = false, HaveInbound = false;
  int Number = 0;
  std::vector<int> LinkLines;
  auto Fail = [&](const std::string& Why) {
    Error = std::string(FileName) + " line " + std::to_string(Number) + ": " + Why;
    return false;
  };
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    ++Number;
    std::size_t End = Bytes.find('\n', Pos);
    // A last line without LF still counts; Pos then moves past the end and the loop stops.
    if (End == std::string_view::npos) End = Bytes.size();
    std::string_view Line = Bytes.substr(Pos, End - Pos);
    Pos = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    // Runs before comments are skipped, so a control byte in a comment line is refused as well.
    // Only the one CR at the end of a line was taken off; a CR elsewhere fails here.
    for (char C : Line)
      if ((static_cast<unsigned char>(C) < 0x20 && C != '\t') || C == 0x7F)
        return Fail("a control byte in the line");
    const std::string_view Text = Trimmed(Line);
    // '#' starts a comment only at the front of a line; after a value it is part of the value.
    if (Text.empty() || Text.front() == '#') continue;
    // The first '=' divides the line, so a value may itself contain '='.
    const std::size_t Equals = Text.find('=');
    if (Equals == std::string_view::npos) return Fail("not a 'key = value' line");
    const std::string_view Key = Trimmed(Text.substr(0, Equals));
    const std::string_view Value = Trimmed(Text.substr(Equals + 1));
    // For keys that may appear once: call it before using Value. A repeated key is refused even
    // when its second value is empty.
    auto Once = [&](bool& Seen) {
      if (Seen) return Fail(std::string(Key) + " is given twice");
      Seen = true;
      if (Value.empty()) return Fail(std::string(Key) + " has no value");
      return true;
    };
    if (Key == "address") {
      if (!Once(HaveAddress)) return false;
      if (!ParseNetAddress(Value, Settings.Address))
        return Fail("not an address (zone:net/node or zone:net/node.point): " + Quote(Value));
    } else if (Key == "name") {
      if (!Once(HaveName)) return false;
      // The message spells out the limit, so it has to change together with BoardNameMax.
      if (Value.size() > BoardNameMax) return Fail("the name is longer than 20 characters");
      for (char C : Value)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E)
          return Fail("the name may hold printable ASCII characters only");
      Settings.Name = Value;
    } else if (Key == "outbound") {
      if (!Once(HaveOutbound)) return false;
      Settings.Outbound = Value;
    } else if (Key == "inbound") {
      if (!Once(HaveInbound)) return false;
      Settings.Inbound = Value;
    } else if (Key == "link") {
      // Links may repeat, so this key does not go through Once and checks for an empty value
      // itself.
      const std::vector<std::string_view> Parts = Words(Value);
      if (Parts.empty()) return Fail("link has no value");
      NetLink Link;
      if (!ParseNetAddress(Parts[0], Link.Address))
        return Fail("not an address (zone:net/node or zone:net/node.point): " + Quote(Parts[0]));
      bool SawModerator = false, SawFlavour = false;
      for (std::size_t I = 1; I < Parts.size(); ++I) {
        const std::string_view Word = Parts[I];
        // An unknown word also picks SawFlavour here, but it fails below before the flag is looked
        // at. All flavours share one flag, so "crash hold" is refused as given twice, while
        // "moderator hold" is fine in either order.
        bool& Seen = Word == "moderator" ? SawModerator : SawFlavour;
        if (Word == "moderator") {
          Link.Moderator = true;
        } else if (Word == "normal" || Word == "crash" || Word == "hold") {
          Link.Kind = Word == "crash" ? Flavour::Crash : Word == "hold" ? Flavour::Hold : Flavour::Normal;
        } else {
          return Fail("after a link's address only 'moderator' and one of 'normal', 'crash', 'hold' may follow, not " +
                      Quote(Word));
        }
        if (Seen) return Fail("the link's " + std::string(Word == "moderator" ? "moderator" : "flavour") +
                              " is given twice");
        Seen = true;
      }
      // Must come before the link is added, or it would find itself.
      if (FindLink(Settings, Link.Address) != nullptr)
        return Fail("the link " + NetAddressText(Link.Address) + " is given twice");
      Settings.Links.push_back(Link);
      // Kept in step with Settings.Links: the same index gives the line a link came from.
      LinkLines.push_back(Number);
    } else {
      return Fail("unknown setting " + Quote(Key) + " (address, name, outbound, inbound, link)");
    }
  }
  // Done after the loop because the address line may come after the links. Number is set back so
  // that Fail names the link's line, not the last one read.
  for (std::size_t I = 0; I < Settings.Links.size(); ++I)
    if (HaveAddress && Settings.Links[I].Address == Settings.Address) {
      const NetLink& Link = Settings.Links[I];
      Number = LinkLines[I];
      return Fail("the link " + NetAddressText(Link.Address) + " is this board's own address");
    }
  auto Missing = [&](const char* What) {
    Error = std::string(FileName) + ": " + What + " is missing";
    return false;
  };
  // Only the first absent setting is reported, without a line number.
  if (!HaveAddress) return Missing("address");
  if (!HaveName) return Missing("name");
  if (!HaveOutbound) return Missing("outbound");
  if (!HaveInbound) return Missing("inbound");
  if (Settings.Links.empty()) return Missing("a link");
  return true;
}

NetSettingsResult ReadNetSettings(NetSettings& Settings, std::string& Error) {
  int Handle = -1;
  const int Open = DosOpen(FileName, DosAccess::Read, Handle);
  // A file that does not exist is a result of its own and leaves Settings and Error untouched. An
  // empty file is Invalid instead, for want of an address.
  if (Open == DosFileNotFound) return NetSettingsResult::NoFile;
  // One byte more than allowed, so a file that is too large shows itself: 65536 bytes pass, 65537
  // do not.
  std::string Bytes(FileMax + 1, '\0');
  std::size_t Got = 0;
  int Code = Open == DosOk ? DosRead(Handle, Bytes.data(), Bytes.size(), Got) : Open;
  if (Open == DosOk) DosClose(Handle);
  if (Code == DosOk && Got > FileMax) {
    Error = std::string(FileName) + ": larger than 64 KiB";
    return NetSettingsResult::Invalid;
  }
  if (Code != DosOk) {
    Error = std::string(FileName) + ": cannot be read: " + DosErrorText(Code);
    return NetSettingsResult::Invalid;
  }
  // Cuts off the unused zero bytes, which ParseNetSettings would refuse as control bytes.
  Bytes.resize(Got);
  return ParseNetSettings(Bytes, Settings, Error) ? NetSettingsResult::Loaded : NetSettingsResult::Invalid;
}

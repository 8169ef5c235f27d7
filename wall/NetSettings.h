// "qvane.net": the settings of a wall shared between boards over FidoNet-technology
// mail. Without the file the wall is local.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A FidoNet-technology address, zone:net/node or zone:net/node.point.
struct NetAddress {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
  bool operator==(const NetAddress&) const = default;
  auto operator<=>(const NetAddress&) const = default;
};

// Zone 1-32767, net and node 0-32767, an optional point 0-32767 (".0" is no point),
// decimal without signs or leading zeros; nothing else in Text.
bool ParseNetAddress(std::string_view Text, NetAddress& Address);
std::string NetAddressText(const NetAddress& Address);

enum class Flavour { Normal, Crash, Hold };

struct NetLink {
  NetAddress Address;
  bool Moderator = false;  // may remove any entry
  Flavour Kind = Flavour::Normal;
};

inline constexpr std::size_t BoardNameMax = 20;

struct NetSettings {
  NetAddress Address;
  std::string Name;      // the board's short name, printable ASCII
  std::string Outbound;  // the mailer's outbound for this address's zone
  std::string Inbound;   // where the mailer puts what password-protected sessions received
  std::vector<NetLink> Links;
};

// The link of that address, or nullptr.
const NetLink* FindLink(const NetSettings& Settings, const NetAddress& Address);

enum class NetSettingsResult { Loaded, NoFile, Invalid };

// Reads "qvane.net" in the current directory. Invalid: Error names the line and the
// reason ("qvane.net line 4: ..."), or the file when it cannot be read.
NetSettingsResult ReadNetSettings(NetSettings& Settings, std::string& Error);
// The same rules over the bytes of a file.
bool ParseNetSettings(std::string_view Bytes, NetSettings& Settings, std::string& Error);

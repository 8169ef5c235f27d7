// SPDX-License-Identifier: MIT
// The exchange between a headless door and the sysop's monitors over a Unix-domain
// socket (docs/MONITOR.md): where the socket lives, who may connect, the greeting line
// and the frames that carry screen cells, cursor and keys.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int MonitorProtocolVersion = 1;
inline constexpr std::string_view MonitorGreetingWord = "QUORVANE-MONITOR";
inline constexpr std::size_t MonitorGreetingMax = 256;

// Frame types. Door to monitor:
inline constexpr uint8_t FrameInfo = 'I';    // node u16, minutes online u16, caller's name
inline constexpr uint8_t FrameFolder = 'F';  // the door's folder, after I (older doors send none)
inline constexpr uint8_t FrameRows = 'R';    // first row (1-based) u8, count u8, count * 160 bytes
inline constexpr uint8_t FrameBell = 'B';    // bells rung u8
inline constexpr uint8_t FrameCursor = 'C';  // column u8, row u8, shape u16; ends an update
inline constexpr uint8_t FrameEnd = 'E';     // the door ended: exit code u8
inline constexpr uint8_t FrameShellBegin = 'T';   // the sysop's shell runs on a terminal of this monitor
inline constexpr uint8_t FrameShellOutput = 'S';  // bytes the shell wrote on its terminal
inline constexpr uint8_t FrameShellEnd = 'U';     // the shell has ended: the door's screen again
// Monitor to door:
inline constexpr uint8_t FrameWatch = 'W';   // send the screen from now on
inline constexpr uint8_t FrameKeys = 'K';    // keyboard bytes (an extended key is 0, scan code)
inline constexpr uint8_t FrameShellInput = 'D';  // bytes typed on the shell's terminal
inline constexpr uint8_t FrameSize = 'Z';        // the monitor's terminal: columns u16, rows u16

// "QUORVANE-MONITOR 1\n", or a refusal the other end shows as it stands.
std::string MonitorGreeting();
std::string MonitorRefusal(std::string_view Reason);

enum class GreetingKind { Incomplete, Version, Refused, Garbage };
struct Greeting {
  GreetingKind Kind = GreetingKind::Incomplete;
  int Version = 0;
  std::string Reason;  // of a refusal
};
// Takes the greeting line off the front of Buffer once it is complete.
Greeting TakeGreeting(std::string& Buffer);

// Type u8, payload length u16 little-endian, payload.
void AppendFrame(std::string& Out, uint8_t Type, std::string_view Payload);
struct Frame {
  uint8_t Type = 0;
  std::string Payload;
};
// Takes one whole frame off the front of Buffer; false while none is complete.
bool TakeFrame(std::string& Buffer, Frame& Out);

inline void PutU16(std::string& Out, unsigned Value) {
  Out += static_cast<char>(Value & 0xFF);
  Out += static_cast<char>((Value >> 8) & 0xFF);
}
inline unsigned GetU16(std::string_view In, std::size_t At) {
  return static_cast<uint8_t>(In[At]) | static_cast<unsigned>(static_cast<uint8_t>(In[At + 1])) << 8;
}

// The directory of the sockets when QUORVANE_CONSOLE names none: the one a service
// manager made for the door ($RUNTIME_DIRECTORY, systemd's RuntimeDirectory=), else
// $XDG_RUNTIME_DIR/quorvane, else /tmp/quorvane-<uid>.
std::string MonitorDefaultDirectory();
// The runtime directory of the example systemd service, where quorvane --attach also
// looks when the sysop's own directory has no door.
inline constexpr const char* MonitorServiceDirectory = "/run/quorvane";

// What QUORVANE_CONSOLE asks of a headless door: the socket's path as a pattern (%N the
// node, %P the door's process id; by default node%N-%P.sock in the default directory),
// or empty with Error empty for none, or empty with the reason in Error for a value
// that is not understood.
std::string MonitorSocketPattern(const char* Setting, std::string& Error);
// The pattern with %N and %P filled in.
std::string MonitorExpandPattern(std::string_view Pattern, int Node, long Pid);
// The pattern itself when it tells doors apart by process id; otherwise the one a
// door uses when another runs on the pattern's path: -%P before ".sock", or at the end.
std::string MonitorPatternWithPid(std::string_view Pattern);
// Whether a file name is Pattern's (its last component) for some node and process id,
// and that process id.
bool MonitorNameMatches(std::string_view Pattern, std::string_view Name, long& Pid);
// The socket path of node Node and process Pid, as the door would serve it.
std::string MonitorSocketPath(const char* Setting, int Node, long Pid, std::string& Error);

// The socket's directory: created with mode 0700 when missing; usable only when it is a
// real directory (not a link) of the door's own user, closed to group and others.
bool MonitorDirectoryUsable(const std::string& Directory, std::string& Why);
// The same checks without creating anything, for the monitor's side.
bool MonitorDirectoryPrivate(const std::string& Directory, std::string& Why);
// What a monitor trusts before it connects: the sockets' directory is private as above
// (root also trusts another user's private directory where only root could have made
// it, such as a service's under /run); Door is then the user whose door it is. A
// socket is trusted in such a directory when it is Door's.
bool MonitorPlaceTrusted(const std::string& Directory, uid_t& Door, std::string& Why);
bool MonitorSocketTrusted(const std::string& Path, uid_t& Door, std::string& Why);

// Only the door's own user and root may attach.
bool MonitorPeerAllowed(uid_t Peer, uid_t Own);

/*
 * Builds and parses the byte stream between a door and its monitors, and decides which socket
 * paths and directories either end accepts. A connection starts with one text line, taken by
 * TakeGreeting, and binary frames follow in the same buffer, so the greeting must be consumed
 * before TakeFrame is called. Paths start as a pattern from the setting, which is expanded for one
 * node and process or matched backwards against file names. The directory checks build on each
 * other: the socket check calls the place check, which falls back to the plain private-directory
 * check. Nothing is kept between calls; failures come back as text in Error or Why.
 */
#include "platform/linux/console/MonitorProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string MonitorGreeting() {
  return std::string(MonitorGreetingWord) + " " + std::to_string(MonitorProtocolVersion) + "\n";
}

std::string MonitorRefusal(std::string_view Reason) {
  std::string Line = std::string(MonitorGreetingWord) + " refused: ";
  // The prefix is 26 bytes, so at most 229 bytes of Reason fit and the line with its newline stays
  // within 256. A newline inside Reason would end the line early, hence the space.
  for (char C : Reason.substr(0, MonitorGreetingMax - Line.size() - 1)) Line += C == '\n' ? ' ' : C;
  return Line + "\n";
}

Greeting TakeGreeting(std::string& Buffer) {
  Greeting G;
  const std::size_t End = Buffer.find('\n');
  if (End == std::string::npos) {
    // Without this limit a peer that sends no newline would stay Incomplete while its buffer
    // grows.
    if (Buffer.size() >= MonitorGreetingMax) G.Kind = GreetingKind::Garbage;
    return G;
  }
  const std::string Line = Buffer.substr(0, End);
  // The line is consumed even when it proves to be garbage; bytes behind it stay in Buffer as the
  // first frames.
  Buffer.erase(0, End + 1);
  G.Kind = GreetingKind::Garbage;
  if (Line.size() < MonitorGreetingWord.size() + 2 || Line.compare(0, MonitorGreetingWord.size(), MonitorGreetingWord) != 0 ||
      Line[MonitorGreetingWord.size()] != ' ')
    return G;
  const std::string Rest = Line.substr(MonitorGreetingWord.size() + 1);
  if (Rest.rfind("refused: ", 0) == 0) {
    G.Kind = GreetingKind::Refused;
    G.Reason = Rest.substr(9);
    return G;
  }
  // Six digits at most keep atoi within int; a sign, a space or a trailing carriage return makes
  // the line garbage.
  if (Rest.empty() || Rest.size() > 6 || Rest.find_first_not_of("0123456789") != std::string::npos) return G;
  G.Kind = GreetingKind::Version;
  G.Version = std::atoi(Rest.c_str());
  return G;
}

// Payload may hold at most 65535 bytes, since the length field has 16 bits.
void AppendFrame(std::string& Out, uint8_t Type, std::string_view Payload) {
  Out += static_cast<char>(Type);
  PutU16(Out, static_cast<unsigned>(Payload.size()));
  Out.append(Payload.data(), Payload.size());
}

bool TakeFrame(std::string& Buffer, Frame& Out) {
  if (Buffer.size() < 3) return false;
  // The length excludes the three header bytes: B, 1, 0, 5 is a whole frame of four bytes with a
  // one-byte payload. Until all of it is there, Buffer and Out stay untouched.
  const std::size_t Length = GetU16(Buffer, 1);
  if (Buffer.size() < 3 + Length) return false;
  Out.Type = static_cast<uint8_t>(Buffer[0]);
  Out.Payload.assign(Buffer, 3, Length);
  Buffer.erase(0, 3 + Length);
  return true;
}

std::string MonitorDefaultDirectory() {
  // systemd lists the unit's runtime directories separated by colons; the first is ours.
  if (const char* Service = std::getenv("RUNTIME_DIRECTORY"); Service != nullptr && Service[0] == '/')
    return std::string(Service).substr(0, std::string_view(Service).find(':'));
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime != nullptr && Runtime[0] == '/') return std::string(Runtime) + "/quorvane";
  // The effective uid is also the one the ownership checks below compare with.
  return "/tmp/quorvane-" + std::to_string(geteuid());
}

std::string MonitorSocketPattern(const char* Setting, std::string& Error) {
  Error.clear();
  if (Setting == nullptr || Setting[0] == 0) return MonitorDefaultDirectory() + "/node%N-%P.sock";
  const std::string_view Value = Setting;
  if (Value == "none") return {};
  // A bare "unix:" has no path and falls through to the error.
  if (Value.rfind("unix:", 0) == 0 && Value.size() > 5) return std::string(Value.substr(5));
  Error = "QUORVANE_CONSOLE=" + std::string(Value) + " is not understood (none, or unix:PATH)";
  return {};
}

std::string MonitorExpandPattern(std::string_view Pattern, int Node, long Pid) {
  std::string Path;
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    // Next is 0 unless a percent sign with a character behind it stands here, so other percent
    // signs are copied as they are. For node 2 and process 731, node%N-%P.sock becomes
    // node2-731.sock.
    const char Next = I + 1 < Pattern.size() && Pattern[I] == '%' ? Pattern[I + 1] : 0;
    if (Next == 'N' || Next == 'P') {
      Path += Next == 'N' ? std::to_string(Node) : std::to_string(Pid);
      ++I;
    } else {
      Path += Pattern[I];
    }
  }
  return Path;
}

std::string MonitorPatternWithPid(std::string_view Pattern) {
  const std::size_t Slash = Pattern.rfind('/');
  // Just the file name counts: a %P in a directory part does not tell sockets within one directory
  // apart.
  const std::string_view Name = Pattern.substr(Slash == std::string_view::npos ? 0 : Slash + 1);
  if (Name.find("%P") != std::string_view::npos) return std::string(Pattern);
  std::string WithPid(Pattern);
  if (Name.size() > 5 && Name.ends_with(".sock"))
    WithPid.insert(WithPid.size() - 5, "-%P");
  else
    WithPid += "-%P";
  return WithPid;
}

// Walks pattern and name together; node%N-%P.sock against node2-731.sock gives Pid 731. Pid stays
// -1 when the pattern has no %P, and means something only when the result is true.
bool MonitorNameMatches(std::string_view Pattern, std::string_view Name, long& Pid) {
  const std::size_t Slash = Pattern.rfind('/');
  if (Slash != std::string_view::npos) Pattern.remove_prefix(Slash + 1);
  Pid = -1;
  std::size_t At = 0;
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const char Next = I + 1 < Pattern.size() && Pattern[I] == '%' ? Pattern[I + 1] : 0;
    if (Next == 'N' || Next == 'P') {
      const std::size_t Start = At;
      while (At < Name.size() && At - Start < 10 && Name[At] >= '0' && Name[At] <= '9') ++At;
      // A placeholder needs at least one digit.
      if (At == Start) return false;
      if (Next == 'P') Pid = std::atol(std::string(Name.substr(Start, At - Start)).c_str());
      ++I;
    } else if (At < Name.size() && Name[At] == Pattern[I]) {
      ++At;
    } else {
      return false;
    }
  }
  return At == Name.size();
}

std::string MonitorSocketPath(const char* Setting, int Node, long Pid, std::string& Error) {
  const std::string Pattern = MonitorSocketPattern(Setting, Error);
  return Pattern.empty() ? Pattern : MonitorExpandPattern(Pattern, Node, Pid);
}

bool MonitorDirectoryPrivate(const std::string& Directory, std::string& Why) {
  struct stat St{};
  // lstat looks at the link itself; stat would follow it and the link test below could not fire.
  if (lstat(Directory.c_str(), &St) != 0) {
    Why = "cannot use the directory " + Directory + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(St.st_mode)) {
    Why = Directory + " is a symbolic link, not a directory";
    return false;
  }
  if (!S_ISDIR(St.st_mode)) {
    Why = Directory + " is not a directory";
    return false;
  }
  if (St.st_uid != geteuid()) {
    Why = "the directory " + Directory + " belongs to another user (uid " + std::to_string(St.st_uid) + ")";
    return false;
  }
  // Any group or other bit refuses: 0750 leaves 050, while 0700 leaves 0.
  if ((St.st_mode & 077) != 0) {
    char Mode[8];
    std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(St.st_mode & 07777));
    Why = "the directory " + Directory + " is open to group or others (mode " + Mode + "; it must have mode 0700)";
    return false;
  }
  return true;
}

bool MonitorDirectoryUsable(const std::string& Directory, std::string& Why) {
  // An existing entry is no error here, as the check below judges it whatever it is. Missing
  // parent directories are not created.
  if (mkdir(Directory.c_str(), 0700) != 0 && errno != EEXIST) {
    Why = "cannot create the directory " + Directory + ": " + std::strerror(errno);
    return false;
  }
  return MonitorDirectoryPrivate(Directory, Why);
}

bool MonitorPlaceTrusted(const std::string& Directory, uid_t& Door, std::string& Why) {
  struct stat St{};
  if (lstat(Directory.c_str(), &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid != geteuid() && geteuid() == 0 &&
      (St.st_mode & 077) == 0) {
    // Root watching the door of another user (a service's): trusted where only root
    // could have made the directory, never in a place others may write such as /tmp.
    char Real[PATH_MAX];
    const std::size_t Slash = Directory.rfind('/');
    // For /run/quorvane this is /run, for /quorvane the root, and for a bare name the current
    // directory.
    const std::string Parent = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Directory.substr(0, Slash);
    struct stat Above{};
    // Write permission on the parent decides who can replace the directory, so 0755 owned by root
    // passes and 1777 does not.
    if (realpath(Parent.c_str(), Real) == nullptr || stat(Real, &Above) != 0 || Above.st_uid != 0 ||
        (Above.st_mode & 022) != 0) {
      Why = "the directory " + Directory + " belongs to another user (uid " + std::to_string(St.st_uid) +
            ") in a directory others may write";
      return false;
    }
    Door = St.st_uid;
    return true;
  }
  Door = geteuid();
  return MonitorDirectoryPrivate(Directory, Why);
}

bool MonitorSocketTrusted(const std::string& Path, uid_t& Door, std::string& Why) {
  const std::size_t Slash = Path.rfind('/');
  const std::string Directory = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
  // This comes first because it fills Door, which the socket's owner is compared with below.
  if (!MonitorPlaceTrusted(Directory, Door, Why)) return false;
  struct stat St{};
  if (lstat(Path.c_str(), &St) != 0) {
    Why = "cannot attach to " + Path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(St.st_mode)) {
    Why = Path + " is not a socket";
    return false;
  }
  if (St.st_uid != Door) {
    Why = "the socket " + Path + " belongs to another user (uid " + std::to_string(St.st_uid) + ")";
    return false;
  }
  return true;
}

bool MonitorPeerAllowed(uid_t Peer, uid_t Own) { return Peer == Own || Peer == 0; }

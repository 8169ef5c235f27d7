#include "platform/linux/console/MonitorClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/console/CursesScreen.h"
#include "platform/linux/console/MonitorProtocol.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Video.h"
#include "platform/text/Cp437.h"

namespace {
constexpr int AnswerTimeoutMs = 3000;
constexpr uint8_t DetachKey = 0x1D;  // Ctrl-]

struct DoorEntry {
  std::string Path;
  int Node = -1;
  int Minutes = 0;
  std::string Name;    // code page 437
  std::string Folder;  // the door's; a door of an older version tells none
  long Pid = 0;        // of the process serving the socket
  std::string Trouble;  // why it could not tell who it serves; empty when it did
};

volatile sig_atomic_t StopRequested = 0;
void OnStop(int) { StopRequested = 1; }

void Say(const std::string& Text) { std::fprintf(stderr, "quorvane: %s\n", Text.c_str()); }

// A text from the other end as this terminal may show it: no control byte.
std::string Printable(std::string_view Text) {
  std::string Out;
  for (const char C : Text) Out += static_cast<unsigned char>(C) < 0x20 || C == 0x7F ? '?' : C;
  return Out;
}

int64_t NowMs() { return RealMonotonicNs() / 1'000'000; }

// Another local user could have made the socket's directory first, or put a link
// there, and listen in it: the keys typed here would be theirs, and their bytes would
// reach this terminal. So the place is checked before connecting, and the process on
// the other end once connected.
int Connect(const std::string& Path, std::string& Error, long* Pid = nullptr) {
  std::string Why;
  uid_t Door = 0;
  if (!MonitorSocketTrusted(Path, Door, Why)) {
    Error = "refusing to attach: " + Why;
    return -1;
  }
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Address.sun_path) {
    Error = "the path " + Path + " is too long for a socket";
    return -1;
  }
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  // Without waiting: a door that takes no connections (stopped, or hung) has soon filled
  // its queue of them, and a connect that waits would wait for it for ever.
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Fd < 0 || connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    const int Code = errno;
    Error = Code == ECONNREFUSED ? "no door is serving " + Path + " (it was left by a door that ended)"
            : Code == EAGAIN     ? "the door on " + Path + " does not answer: it takes no connections (stopped, or hung)"
                                 : "cannot connect to " + Path + ": " + std::strerror(Code);
    if (Fd >= 0) close(Fd);
    return -1;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  ucred Peer{};
  socklen_t Length = sizeof Peer;
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0 || !MonitorPeerAllowed(Peer.uid, Door)) {
    Error = "refusing to attach: the process serving " + Path + " runs as user " + std::to_string(Peer.uid) +
            (Door == geteuid() ? ", neither you nor root" : ", neither the socket's owner nor root");
    close(Fd);
    return -1;
  }
  if (Pid != nullptr) *Pid = Peer.pid;
  return Fd;
}

bool SendAll(int Fd, const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<std::size_t>(N);
  }
  return true;
}

// Reads into Buffer for up to TimeoutMs; false at the end of the connection or on timeout.
bool ReadMore(int Fd, std::string& Buffer, int64_t DeadlineMs) {
  for (;;) {
    const int64_t Left = DeadlineMs - NowMs();
    if (Left <= 0) return false;
    pollfd P{Fd, POLLIN, 0};
    const int N = poll(&P, 1, static_cast<int>(Left));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    char Chunk[8192];
    const ssize_t Got = recv(Fd, Chunk, sizeof Chunk, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    Buffer.append(Chunk, static_cast<std::size_t>(Got));
    return true;
  }
}

// Greets the door and reads its greeting and the information frame. Watch asks for
// the screen as well. Returns the connection, or -1 with the reason in Error.
int Open(const std::string& Path, bool Watch, DoorEntry& Entry, std::string& Buffer, std::string& Error) {
  const int Fd = Connect(Path, Error, &Entry.Pid);
  if (Fd < 0) return -1;
  std::string Hello = MonitorGreeting();
  if (Watch) AppendFrame(Hello, FrameWatch, {});
  SendAll(Fd, Hello);
  const int64_t Deadline = NowMs() + AnswerTimeoutMs;
  Greeting G;
  while ((G = TakeGreeting(Buffer)).Kind == GreetingKind::Incomplete)
    if (!ReadMore(Fd, Buffer, Deadline)) {
      Error = "the door on " + Path + " did not answer";
      close(Fd);
      return -1;
    }
  if (G.Kind != GreetingKind::Version || G.Version != MonitorProtocolVersion) {
    if (G.Kind == GreetingKind::Refused)
      Error = "the door on " + Path + " refused this monitor: " + Printable(G.Reason);
    else if (G.Kind == GreetingKind::Version)
      Error = "the door on " + Path + " speaks monitor protocol version " + std::to_string(G.Version) +
              " and this quorvane version " + std::to_string(MonitorProtocolVersion) +
              "; attach with the quorvane binary that runs the door";
    else
      Error = Path + " is not the console of a Quorvane door";
    close(Fd);
    return -1;
  }
  Frame F;
  while (!TakeFrame(Buffer, F))
    if (!ReadMore(Fd, Buffer, Deadline)) {
      Error = "the door on " + Path + " did not answer";
      close(Fd);
      return -1;
    }
  if (F.Type == FrameInfo && F.Payload.size() >= 4) {
    Entry.Node = static_cast<int>(GetU16(F.Payload, 0));
    Entry.Minutes = static_cast<int>(GetU16(F.Payload, 2));
    Entry.Name = F.Payload.substr(4);
  }
  Entry.Path = Path;
  return Fd;
}

// What a door told in its greeting and first frames.
void Understand(std::string In, DoorEntry& Entry) {
  const Greeting G = TakeGreeting(In);
  if (G.Kind == GreetingKind::Refused) {
    Entry.Trouble = "refused: " + Printable(G.Reason);
    return;
  }
  if (G.Kind != GreetingKind::Version || G.Version != MonitorProtocolVersion) {
    Entry.Trouble = G.Kind == GreetingKind::Version   ? "monitor protocol version " + std::to_string(G.Version)
                    : G.Kind == GreetingKind::Garbage ? "not the console of a Quorvane door"
                                                      : "not answering";
    return;
  }
  bool Info = false;
  for (Frame F; TakeFrame(In, F);) {
    if (F.Type == FrameInfo && F.Payload.size() >= 4) {
      Entry.Node = static_cast<int>(GetU16(F.Payload, 0));
      Entry.Minutes = static_cast<int>(GetU16(F.Payload, 2));
      Entry.Name = F.Payload.substr(4);
      Info = true;
    } else if (F.Type == FrameFolder) {
      Entry.Folder = Printable(F.Payload);
    }
  }
  if (!Info) Entry.Trouble = "not answering";
}

// The doors of a directory, asked all at once: each is greeted and told at once that
// nothing more follows, so it sends what it tells every monitor first (a door of an
// older version its information only) and closes. A door that does not answer in time
// (stopped, say) is listed as such, with its process id; a socket nobody listens on,
// left by a door that ended, is passed over.
std::vector<DoorEntry> ListDoors(const std::string& Directory) {
  struct Asked {
    DoorEntry Entry;
    int Fd = -1;
    std::string In;
  };
  std::vector<Asked> All;
  if (DIR* D = opendir(Directory.c_str())) {
    while (const dirent* E = readdir(D)) {
      const std::string Name = E->d_name;
      if (Name.size() <= 5 || !Name.ends_with(".sock")) continue;
      Asked A;
      A.Entry.Path = Directory + "/" + Name;
      // Until it answers, the node and process its name tells, as the door names it by default.
      if (Name.starts_with("node")) A.Entry.Node = std::atoi(Name.c_str() + 4);
      MonitorNameMatches("node%N-%P.sock", Name, A.Entry.Pid);
      std::string Error;
      A.Fd = Connect(A.Entry.Path, Error, &A.Entry.Pid);
      if (A.Fd < 0) {
        if (Error.rfind("refusing", 0) == 0) Say(Error);
        if (Error.find("does not answer") != std::string::npos) All.push_back(std::move(A));  // listed as such
        continue;
      }
      SendAll(A.Fd, MonitorGreeting());
      shutdown(A.Fd, SHUT_WR);
      All.push_back(std::move(A));
    }
    closedir(D);
  }
  const int64_t Deadline = NowMs() + AnswerTimeoutMs;
  for (;;) {
    std::vector<pollfd> Fds;
    for (const Asked& A : All)
      if (A.Fd >= 0) Fds.push_back({A.Fd, POLLIN, 0});
    const int64_t Left = Deadline - NowMs();
    if (Fds.empty() || Left <= 0) break;
    if (poll(Fds.data(), Fds.size(), static_cast<int>(Left)) < 0 && errno != EINTR) break;
    for (Asked& A : All) {
      if (A.Fd < 0) continue;
      char Chunk[4096];
      const ssize_t Got = recv(A.Fd, Chunk, sizeof Chunk, MSG_DONTWAIT);
      if (Got > 0 && A.In.size() < 65536) A.In.append(Chunk, static_cast<std::size_t>(Got));
      if (Got == 0 || (Got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(A.Fd);
        A.Fd = -1;
      }
    }
  }
  std::vector<DoorEntry> Doors;
  for (Asked& A : All) {
    if (A.Fd >= 0) close(A.Fd);
    Understand(A.In, A.Entry);
    Doors.push_back(A.Entry);
  }
  std::sort(Doors.begin(), Doors.end(),
            [](const DoorEntry& A, const DoorEntry& B) { return A.Node != B.Node ? A.Node < B.Node : A.Pid < B.Pid; });
  return Doors;
}

// The door's screen as the monitor has it, and the keys on their way to the door.
struct {
  std::array<uint8_t, ScreenBytes> Cells{};
  int Column = 1, Row = 1;
  uint16_t Shape = 0x0607;
  uint32_t Bells = 0;
  std::string Keys;
  bool Detach = false;
} View = {};

ScreenPicture Picture() {
  ScreenPicture P;
  P.Cells = View.Cells.data();
  P.Column = View.Column;
  P.Row = View.Row;
  P.Shape = View.Shape;
  P.Bells = View.Bells;
  return P;
}

void KeyToDoor(uint8_t Ch) {
  if (Ch == DetachKey)
    View.Detach = true;
  else
    View.Keys += static_cast<char>(Ch);
}

void ExtendedToDoor(uint8_t Scan) {
  View.Keys += '\0';
  View.Keys += static_cast<char>(Scan);
}

// Applies one frame from the door; true when it ends an update (draw now).
bool Apply(const Frame& F, int& EndCode) {
  const std::string& P = F.Payload;
  if (F.Type == FrameRows && P.size() >= 2) {
    const int First = static_cast<uint8_t>(P[0]), Count = static_cast<uint8_t>(P[1]);
    const std::size_t Bytes = static_cast<std::size_t>(Count) * ScreenColumns * 2;
    if (First >= 1 && First + Count - 1 <= ScreenRows && P.size() == 2 + Bytes)
      std::memcpy(View.Cells.data() + static_cast<std::size_t>(First - 1) * ScreenColumns * 2, P.data() + 2, Bytes);
  } else if (F.Type == FrameBell && P.size() >= 1) {
    View.Bells += static_cast<uint8_t>(P[0]);
  } else if (F.Type == FrameCursor && P.size() >= 4) {
    View.Column = static_cast<uint8_t>(P[0]);
    View.Row = static_cast<uint8_t>(P[1]);
    View.Shape = static_cast<uint16_t>(GetU16(P, 2));
    return true;
  } else if (F.Type == FrameEnd && P.size() >= 1) {
    EndCode = static_cast<uint8_t>(P[0]);
  }
  return false;
}

enum class Ending { Detached, DoorEnded, Lost, Stopped };

// The sysop's shell on this monitor's terminal: the terminal in raw mode, so that the
// shell's own terminal does the echo and editing.
struct {
  bool Running = false;
  termios Saved{};
} Shell = {};

void SendSize(std::string& Out) {
  winsize Size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) != 0 || Size.ws_col == 0) return;
  std::string Payload;
  PutU16(Payload, Size.ws_col);
  PutU16(Payload, Size.ws_row);
  AppendFrame(Out, FrameSize, Payload);
}

void ShellBegins(std::string& Out) {
  CursesScreenSuspend(Picture());
  tcgetattr(STDIN_FILENO, &Shell.Saved);
  termios Raw = Shell.Saved;
  cfmakeraw(&Raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &Raw);
  Shell.Running = true;
  SendSize(Out);
}

void ShellEnds() {
  if (!Shell.Running) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &Shell.Saved);
  Shell.Running = false;
  CursesScreenResume();
}

void WriteOut(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t N = write(STDOUT_FILENO, Bytes.data(), Bytes.size());
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;
    Bytes.remove_prefix(static_cast<std::size_t>(N));
  }
}

// A monitor's connection to its door while attached: what came and what goes, and how
// it ended once it has.
struct Session {
  int Fd = -1;
  std::string In, Out;
  int EndCode = -1;
  bool Draw = false;
  bool Over = false;
  Ending How = Ending::Lost;
  void End(Ending Why) {
    Over = true;
    How = Why;
  }
};

// The frames that have come: the screen's, and the shell's that switch states.
void TakeDoorFrames(Session& S) {
  for (Frame F; TakeFrame(S.In, F);) {
    if (F.Type == FrameShellBegin) {
      ShellBegins(S.Out);
    } else if (F.Type == FrameShellOutput) {
      if (Shell.Running) WriteOut(F.Payload);
    } else if (F.Type == FrameShellEnd) {
      ShellEnds();
      S.Draw = true;
    } else {
      S.Draw |= Apply(F, S.EndCode);
    }
  }
  if (S.EndCode >= 0) S.End(Ending::DoorEnded);
}

// Watching the door: the terminal's keys as PC keys.
void KeysToDoor(Session& S) {
  CursesScreenReadKeys();
  if (!View.Keys.empty()) {
    AppendFrame(S.Out, FrameKeys, View.Keys);
    View.Keys.clear();
  }
}

// In the sysop's shell: the terminal's bytes as they are, but for the detach key.
void KeysToShell(Session& S) {
  char Typed[4096];
  const ssize_t N = read(STDIN_FILENO, Typed, sizeof Typed);
  const std::string_view Bytes(Typed, N > 0 ? static_cast<std::size_t>(N) : 0);
  if (Bytes.find(static_cast<char>(DetachKey)) != std::string_view::npos)
    View.Detach = true;
  else if (!Bytes.empty())
    AppendFrame(S.Out, FrameShellInput, Bytes);
}

void ReadFromDoor(Session& S) {
  char Chunk[16384];
  const ssize_t Got = recv(S.Fd, Chunk, sizeof Chunk, MSG_DONTWAIT);
  if (Got > 0) S.In.append(Chunk, static_cast<std::size_t>(Got));
  if (Got == 0 || (Got < 0 && errno != EINTR && errno != EAGAIN)) {
    for (Frame F; TakeFrame(S.In, F);) Apply(F, S.EndCode);
    S.End(S.EndCode >= 0 ? Ending::DoorEnded : Ending::Lost);
  }
}

void SendToDoor(Session& S) {
  if (S.Out.empty()) return;
  const ssize_t Sent = send(S.Fd, S.Out.data(), S.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (Sent > 0) S.Out.erase(0, static_cast<std::size_t>(Sent));
}

// One pass: the frames taken, the screen drawn, then a wait for the door or the sysop.
void Pass(Session& S) {
  TakeDoorFrames(S);
  if (S.Over) return;
  // While the shell runs the door's screen is kept, and drawn when it ends.
  if (S.Draw && !Shell.Running) CursesScreenDraw(Picture());
  S.Draw = false;
  if (StopRequested) return S.End(Ending::Stopped);
  pollfd Fds[2] = {{S.Fd, static_cast<short>(POLLIN | (S.Out.empty() ? 0 : POLLOUT)), 0}, {STDIN_FILENO, POLLIN, 0}};
  if (poll(Fds, 2, -1) < 0) {
    // A resize (SIGWINCH): the screen is drawn at once, the shell is told the size.
    if (errno == EINTR) {
      S.Draw = true;
      if (Shell.Running) SendSize(S.Out);
    }
    return;
  }
  if ((Fds[1].revents & POLLIN) != 0) {
    if (Shell.Running)
      KeysToShell(S);
    else
      KeysToDoor(S);
    if (View.Detach) return S.End(Ending::Detached);
  } else if ((Fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return S.End(Ending::Stopped);  // the sysop's terminal is gone
  }
  if ((Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadFromDoor(S);
  if (!S.Over) SendToDoor(S);
}

// Takes the terminal for the door's screen; false, with the reason said, when it cannot.
bool OpenWatchScreen() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    Say("--attach needs a terminal to draw the door's screen on");
    return false;
  }
  for (std::size_t I = 0; I < View.Cells.size(); I += 2) {
    View.Cells[I] = ' ';
    View.Cells[I + 1] = 0x07;
  }
  std::string Why;
  if (!CursesScreenOpen(KeySink{KeyToDoor, ExtendedToDoor}, true, Why)) {
    Say(Why);
    return false;
  }
  struct sigaction Sa{};
  sigemptyset(&Sa.sa_mask);
  Sa.sa_handler = OnStop;
  sigaction(SIGTERM, &Sa, nullptr);
  sigaction(SIGHUP, &Sa, nullptr);
  return true;
}

int Leave(const DoorEntry& Entry, Session& S) {
  if (Shell.Running) {
    tcsetattr(STDIN_FILENO, TCSANOW, &Shell.Saved);
    Shell.Running = false;
  }
  close(S.Fd);
  // As the door's own terminal is left: the door's screen above, the notice on row 24.
  CursesScreenClose(Picture(), ScreenRows - 2, 1, ScreenRows - 1);
  const std::string Node = "node " + std::to_string(Entry.Node);
  switch (S.How) {
    case Ending::Detached: std::printf("Detached from %s; the door runs on.\n", Node.c_str()); return 0;
    case Ending::DoorEnded:
      std::printf("The door on %s ended with exit code %d.\n", Node.c_str(), S.EndCode);
      return S.EndCode;
    case Ending::Lost: std::printf("The connection to the door on %s was lost.\n", Node.c_str()); return 1;
    case Ending::Stopped: return 1;
  }
  return 1;
}

int Watch(const DoorEntry& Entry, int Fd, std::string Buffer) {
  if (!OpenWatchScreen()) {
    close(Fd);
    return 1;
  }
  Session S;
  S.Fd = Fd;
  S.In = std::move(Buffer);
  SendSize(S.Out);
  while (!S.Over) Pass(S);
  return Leave(Entry, S);
}

int Attach(const std::string& Path) {
  DoorEntry Entry;
  std::string Buffer, Error;
  const int Fd = Open(Path, true, Entry, Buffer, Error);
  if (Fd < 0) {
    Say(Error);
    return 1;
  }
  return Watch(Entry, Fd, Buffer);
}

std::string NodeText(int Node) { return Node >= 0 ? std::to_string(Node) : "?"; }

// Characters, not bytes, so that the columns line up for any name.
std::size_t Glyphs(std::string_view Utf8) {
  std::size_t Count = 0;
  for (const unsigned char C : Utf8) Count += (C & 0xC0) != 0x80;
  return Count;
}

void PrintDoors(const std::vector<DoorEntry>& Doors) {
  std::vector<std::string> Names;
  std::size_t Width = 6;  // "Caller"; as wide as the longest, so the folders fit on the line
  for (const DoorEntry& D : Doors) {
    Names.push_back(D.Trouble.empty() ? Cp437ToUtf8(D.Name) : "(" + D.Trouble + ")");
    Width = std::max(Width, Glyphs(Names.back()));
  }
  std::printf("  Node  Process  Caller%*s  Online  Folder\n", static_cast<int>(Width - 6), "");
  for (std::size_t I = 0; I < Doors.size(); ++I) {
    const DoorEntry& D = Doors[I];
    const std::string Online = D.Trouble.empty() ? std::to_string(D.Minutes) + " min" : "";
    const char* Folder = D.Folder.empty() && D.Trouble.empty() ? "(not told)" : D.Folder.c_str();
    std::string Line = "  " + std::string(4 - std::min<std::size_t>(4, NodeText(D.Node).size()), ' ') + NodeText(D.Node);
    char Row[64];
    std::snprintf(Row, sizeof Row, "  %7s  ", D.Pid > 0 ? std::to_string(D.Pid).c_str() : "?");
    Line += Row + Names[I] + std::string(Width - Glyphs(Names[I]), ' ');
    std::snprintf(Row, sizeof Row, "  %6s  ", Online.c_str());
    Line += Row + std::string(Folder);
    while (!Line.empty() && Line.back() == ' ') Line.pop_back();
    std::printf("%s\n", Line.c_str());
  }
}

bool Answers(const DoorEntry& D) {
  if (D.Trouble != "not answering") return true;
  Say("the door of node " + NodeText(D.Node) + " (process " + std::to_string(D.Pid) + ", " + D.Path +
      ") does not answer: it may be stopped or hung; resume it with kill -CONT " + std::to_string(D.Pid) +
      ", or end it with kill " + std::to_string(D.Pid));
  return false;
}

int AttachTo(const DoorEntry& D) { return Answers(D) ? Attach(D.Path) : 1; }

// The doors listed, the sysop picks one by its process id or by a node that has one.
int Choose(const std::vector<DoorEntry>& Doors, const std::string& Heading, const char* Hint = "") {
  std::printf("%s\n\n", Heading.c_str());
  PrintDoors(Doors);
  std::printf("\n%s", Hint);
  for (;;) {
    std::printf("Attach to which door (node or process id)? ");
    std::fflush(stdout);
    char Line[64];
    if (std::fgets(Line, sizeof Line, stdin) == nullptr) return 0;
    if (Line[0] == '\n') return 0;
    const long Number = std::atol(Line);
    const DoorEntry* Chosen = nullptr;
    std::vector<const DoorEntry*> OfNode;
    for (const DoorEntry& D : Doors) {
      if (D.Pid == Number) Chosen = &D;
      if (D.Node == Number) OfNode.push_back(&D);
    }
    if (Chosen == nullptr && OfNode.size() == 1) Chosen = OfNode[0];
    if (Chosen != nullptr) {
      if (Answers(*Chosen)) return Attach(Chosen->Path);
      continue;  // said why; another may be picked
    }
    if (OfNode.empty())
      std::printf("No door of node or process %ld is listed.\n", Number);
    else
      std::printf("Node %ld has %zu doors: type the process id of one.\n", Number, OfNode.size());
  }
}

int ChooseIn(const std::string& Directory, int Node, long Pid, std::vector<DoorEntry> Doors) {
  if (Node >= 0 || Pid >= 0)
    std::erase_if(Doors, [&](const DoorEntry& D) { return Pid >= 0 ? D.Pid != Pid : D.Node != Node; });
  const std::string Which = Pid >= 0 ? "of process " + std::to_string(Pid) : Node >= 0 ? "of node " + std::to_string(Node) : "";
  if (Doors.empty()) {
    Say("no door " + (Which.empty() ? "" : Which + " ") + "is serving its console in " + Directory);
    return 1;
  }
  if (Doors.size() == 1) return AttachTo(Doors[0]);
  if (Node >= 0)
    return Choose(Doors, std::to_string(Doors.size()) + " doors serve node " + std::to_string(Node) + " in " + Directory + ":",
                  "(quorvane --attach --pid PID attaches one of them at once.)\n");
  return Choose(Doors, "Doors serving their console in " + Directory + ":");
}
}  // namespace

int MonitorAttach(const AttachChoice& Choice) {
  const bool Named = !Choice.Path.empty();
  std::string Path = Named ? Choice.Path : MonitorDefaultDirectory();
  std::vector<DoorEntry> Doors;
  bool Listed = false;
  if (!Named) {
    Doors = ListDoors(Path);
    Listed = true;
    // The doors of the example service (another user's, so the sysop attaches as root).
    struct stat Service{};
    if (Doors.empty() && stat(MonitorServiceDirectory, &Service) == 0 && S_ISDIR(Service.st_mode)) {
      Path = MonitorServiceDirectory;
      Listed = false;
    }
  }
  struct stat St{}, Followed{};
  if (lstat(Path.c_str(), &St) != 0) {
    Say(Named ? "cannot attach to " + Path + ": " + std::strerror(errno)
              : "no door is serving its console (" + Path + " does not exist)");
    return 1;
  }
  if (S_ISDIR(St.st_mode) || (S_ISLNK(St.st_mode) && stat(Path.c_str(), &Followed) == 0 && S_ISDIR(Followed.st_mode))) {
    std::string Why;
    uid_t Door = 0;
    if (!MonitorPlaceTrusted(Path, Door, Why)) {
      Say("refusing to attach: " + Why);
      return 1;
    }
    return ChooseIn(Path, Choice.Node, Choice.Pid, Listed ? std::move(Doors) : ListDoors(Path));
  }
  if (Choice.Node >= 0 || Choice.Pid >= 0) {
    Say(Path + " is a socket, not a directory of them: attach to it without a node or process id");
    return 1;
  }
  return Attach(Path);
}

int MonitorAttach(const char* Target) {
  AttachChoice Choice;
  if (Target != nullptr) Choice.Path = Target;
  return MonitorAttach(Choice);
}

// SPDX-License-Identifier: MIT
// The set-ups shipped as files, each run the way the file says: the systemd socket and
// service pair and the inetd line of docs/examples/ (a small launcher standing in for
// the service manager, its sandbox rated by systemd-analyze), and the README's telnet
// example, word for word.
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Launcher.h"
#include "support/LinePeer.h"
#include "support/MonitorPeer.h"
#include "support/RemoteCaller.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace {
const std::string Source = QUORVANE_SOURCE_DIR;
const std::string DemoEntry = "Kilroy was here\r\n\r\n\r\n\r\n\r\nDemo Caller\r\n";

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::vector<std::string> Words(const std::string& Text) {
  std::istringstream In(Text);
  std::vector<std::string> Out;
  for (std::string W; In >> W;) Out.push_back(W);
  return Out;
}

// What the examples name of an installed system, in a test's directories: the binary, a
// share directory laid out as make install lays it (the sample door directory and the
// telnet set-up naming it), the door directory.
struct Installed {
  TempDir Share;
  TempDir Door;
  Installed() {
    std::filesystem::copy(Source + "/demo", Share / "door");
    Share.Write("telnet.cfg", Moved(ReadFile(Source + "/docs/examples/telnet.cfg")));
  }
  std::string Moved(std::string Text) const {
    using Move = std::pair<std::string, std::string>;
    for (const auto& [From, To] : {Move{"/usr/local/bin/quorvane", QUORVANE_BINARY},
                                   Move{"/usr/local/share/quorvane", Share.Path}, Move{"/var/lib/quorvane", Door.Path}})
      for (std::size_t At; (At = Text.find(From)) != std::string::npos;) Text.replace(At, From.size(), To);
    return Text;
  }
};

// A command line of a unit file split as systemd splits it: at blanks, with "..." one word.
std::vector<std::string> UnitWords(const std::string& Line) {
  std::vector<std::string> Out;
  std::string Word;
  bool Quoted = false, Any = false;
  for (const char C : Line) {
    if (C == '"') {
      Quoted = !Quoted;
      Any = true;
    } else if (C == ' ' && !Quoted) {
      if (Any) Out.push_back(Word);
      Word.clear();
      Any = false;
    } else {
      Word += C;
      Any = true;
    }
  }
  if (Any) Out.push_back(Word);
  return Out;
}

// Key=value lines of a unit file; a key given more than once keeps every value.
std::multimap<std::string, std::string> UnitSettings(const std::string& Path) {
  std::multimap<std::string, std::string> Settings;
  std::istringstream In(ReadFile(Path));
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#' || Line[0] == '[') continue;
    const std::size_t Eq = Line.find('=');
    if (Eq != std::string::npos) Settings.emplace(Line.substr(0, Eq), Line.substr(Eq + 1));
  }
  return Settings;
}

std::string One(const std::multimap<std::string, std::string>& Settings, const std::string& Key) {
  const auto It = Settings.find(Key);
  return It != Settings.end() ? It->second : std::string();
}
}  // namespace

TEST(SocketActivation, SystemdSocketAndServiceServeOneTelnetCaller) {
  const auto Socket = UnitSettings(Source + "/docs/examples/quorvane.socket");
  const auto Service = UnitSettings(Source + "/docs/examples/quorvane@.service");
  // One service per connection, the connection as its standard I/O, this machine only.
  ASSERT_EQ(One(Socket, "Accept"), "yes");
  ASSERT_EQ(One(Socket, "ListenStream"), "127.0.0.1:2323");
  ASSERT_EQ(One(Service, "StandardInput"), "socket");
  ASSERT_EQ(One(Service, "StandardOutput"), "socket");
  // systemd's part: a user of its own, the wall's directory, the sockets' one private.
  EXPECT_EQ(One(Service, "DynamicUser"), "yes");
  EXPECT_EQ(One(Service, "StateDirectory"), "quorvane");
  EXPECT_EQ(One(Service, "WorkingDirectory"), "/var/lib/quorvane");
  EXPECT_EQ(One(Service, "RuntimeDirectoryMode"), "0700");
  // quorvane --attach looks where the service's doors serve their screens.
  EXPECT_EQ("/run/" + One(Service, "RuntimeDirectory"), MonitorServiceDirectory);

  // The state directory as systemd makes it on the first start: there, and empty.
  Installed System;
  TempDir Runtime;
  chmod(Runtime.Path.c_str(), 0700);
  std::vector<std::string> Env;
  const auto [From, To] = Service.equal_range("Environment");
  for (auto It = From; It != To; ++It) Env.push_back(It->second);
  Env.push_back("RUNTIME_DIRECTORY=" + Runtime.Path);
  // Standard output is the caller's connection, as for ExecStart.
  int Port = 0;
  const int Listener = ListenLoopback(Port);
  RemoteCaller Caller(ConnectLoopback(Port), true);
  const int Connection = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
  LaunchPlan Pre;
  Pre.Cwd = System.Door.Path;
  Pre.Argv = UnitWords(System.Moved(One(Service, "ExecStartPre")));
  Pre.Env = Env;
  Pre.Stdio = Connection;
  Pre.ErrFile = System.Door / "journal";
  ASSERT_EQ(WaitForExit(Launch(Pre), 15000), 0) << System.Door.Read("journal");
  for (const char* Made : {"qvane.cfg", "title.ans", "title.asc", "Wall.dat"}) EXPECT_TRUE(System.Door.Exists(Made));

  LaunchPlan S = Pre;
  S.Argv = UnitWords(System.Moved(One(Service, "ExecStart")));
  const pid_t Pid = Launch(S);
  close(Connection);
  // The sysop's screen of the visit, in the runtime directory systemd made.
  MonitorPeer Sysop;
  EXPECT_TRUE(Sysop.Attach(Runtime / DefaultSocketName(1, Pid)));
  EXPECT_EQ(Sysop.Node, 1);
  Sysop.Detach();

  // Nothing of --init's report reached the caller: his first bytes are the door's.
  EXPECT_TRUE(AddAnEntryAndQuit(Caller, "\r\n")) << Caller.Seen;
  EXPECT_EQ(Caller.Seen.find("--dir"), std::string::npos);
  EXPECT_EQ(WaitForExit(Pid, 15000), 0) << System.Door.Read("journal");
  EXPECT_EQ(System.Door.Read("Wall.dat"), DemoEntry);
}

TEST(SocketActivation, ServiceIsSandboxedAndTheInstalledUnitsVerify) {
  int Status = -1;
  const std::string Unit = Source + "/docs/examples/quorvane@.service";
  // An exposure of 4.0 or lower is what systemd-analyze calls OK.
  const std::string Rating =
      Shell("systemd-analyze security --offline=true --threshold=40 " + Quote(Unit) + " 2>&1", Status);
  EXPECT_EQ(Status, 0) << Rating;
  EXPECT_NE(Rating.find("Overall exposure level"), std::string::npos) << Rating;

  // Installed under a prefix, the units name the installed binary and manual page.
  TempDir Prefix;
  const std::string Build = std::filesystem::path(QUORVANE_BINARY).parent_path();
  const std::string Log = Shell("make -s -C " + Quote(Source) + " install BUILD=" + Quote(Build) +
                                    " PREFIX=" + Quote(Prefix.Path) + " 2>&1",
                                Status);
  ASSERT_EQ(Status, 0) << Log;
  const std::string Examples = Prefix / "share/doc/quorvane/examples/";
  const std::string Verify = Shell("MANPATH=" + Quote(Prefix / "share/man") + " systemd-analyze verify " +
                                       Quote(Examples + "quorvane.socket") + " " +
                                       Quote(Examples + "quorvane@.service") + " 2>&1",
                                   Status);
  EXPECT_EQ(Status, 0) << Verify;
  EXPECT_EQ(Verify, "");
}

TEST(SocketActivation, InetdLineServesOneTelnetCaller) {
  std::istringstream In(ReadFile(Source + "/docs/examples/inetd.conf"));
  std::vector<std::string> Fields;
  for (std::string Line; std::getline(In, Line);)
    if (!Line.empty() && Line[0] != '#') Fields = Words(Line);
  // service (on this machine only), socket type, protocol, wait, user, program, then
  // its argv from argv[0].
  ASSERT_GE(Fields.size(), 7u);
  EXPECT_EQ(Fields[0], "127.0.0.1:quorvane");
  EXPECT_EQ(Fields[1], "stream");
  EXPECT_EQ(Fields[2], "tcp");
  EXPECT_EQ(Fields[3], "nowait");

  // The door directory as the comment makes it.
  Installed System;
  int Status = -1;
  Shell(Quote(QUORVANE_BINARY) + " --init " + Quote(System.Door.Path) + " >/dev/null", Status);
  ASSERT_EQ(Status, 0);
  LaunchPlan S;
  S.Cwd = "/";  // where inetd starts its services
  S.Argv.push_back(System.Moved(Fields[5]));
  for (std::size_t I = 7; I < Fields.size(); ++I) S.Argv.push_back(System.Moved(Fields[I]));
  int Port = 0;
  const int Listener = ListenLoopback(Port);
  RemoteCaller Caller(ConnectLoopback(Port), true);
  const int Connection = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
  S.Stdio = Connection;
  S.StderrToo = true;
  S.Env = {"QUORVANE_CONSOLE=none"};  // tests run side by side: no console sockets
  const pid_t Pid = Launch(S);
  close(Connection);

  EXPECT_TRUE(AddAnEntryAndQuit(Caller, "\r\n")) << Caller.Seen;
  EXPECT_EQ(WaitForExit(Pid, 15000), 0);
  EXPECT_EQ(System.Door.Read("Wall.dat"), DemoEntry);
}

TEST(SocketActivation, ReadmeTelnetExampleWorksAsWrittenAndIsWhatMakeDemoTelnetRuns) {
  // The README's line, and the recipe of make demo-telnet, which must say the same.
  std::string Line;
  std::istringstream Readme(ReadFile(Source + "/README.md"));
  for (std::string L; std::getline(Readme, L);)
    if (L.find("QUORVANE_COM1=tcp:127.0.0.1:2323") != std::string::npos && L.find("cd build/demo") == 0) Line = L;
  ASSERT_NE(Line, "");
  std::string Command = Line.substr(0, Line.find('#'));
  while (!Command.empty() && Command.back() == ' ') Command.pop_back();
  std::string Recipe;
  std::istringstream Makefile(ReadFile(Source + "/Makefile"));
  for (std::string L; std::getline(Makefile, L);)
    if (L.rfind("demo-telnet:", 0) == 0 && std::getline(Makefile, Recipe)) break;
  const std::string Build = "$(BUILD)";
  if (const std::size_t At = Recipe.find(Build); At != std::string::npos) Recipe.replace(At, Build.size(), "build");
  EXPECT_EQ(Recipe, "\t" + Command);

  // A checkout after make demo-telnet: build/quorvane and the demo's copy in build/demo.
  TempDir Checkout;
  std::filesystem::create_directories(Checkout / "build");
  std::filesystem::create_symlink(QUORVANE_BINARY, Checkout / "build/quorvane");
  std::filesystem::copy(Source + "/demo", Checkout / "build/demo");
  // Word for word but the port: tests must not take a fixed one.
  std::string Run = Command;
  const int Port = FreeTcpPort();
  Run.replace(Run.find("2323"), 4, std::to_string(Port));
  LaunchPlan S;
  S.Cwd = Checkout.Path;
  S.Argv = {"/bin/sh", "-c", Run};
  S.Env = {"QUORVANE_CONSOLE=none"};
  S.ErrFile = Checkout / "door.err";
  const pid_t Pid = Launch(S);
  RemoteCaller Caller(RemoteCaller::ConnectTcp(Port), true);
  ASSERT_GE(Caller.Fd, 0);
  EXPECT_TRUE(AddAnEntryAndQuit(Caller, "\r\n")) << Caller.Seen;
  EXPECT_EQ(WaitForExit(Pid, 15000), 0) << Checkout.Read("door.err");
  EXPECT_EQ(Checkout.Read("build/demo/Wall.dat"), DemoEntry);
}

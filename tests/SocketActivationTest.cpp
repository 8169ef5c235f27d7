// SPDX-License-Identifier: MIT
// The set-ups shipped as files, each run the way the file says: the systemd socket and
// service pair and the inetd line of docs/examples/ (a small launcher standing in for
// the service manager), and the README's telnet example, word for word.
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Launcher.h"
#include "support/LinePeer.h"
#include "support/RemoteCaller.h"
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

// The example's paths, moved to this test's door directory and binary.
std::string Moved(std::string Text, const std::string& DoorDir) {
  using Move = std::pair<std::string, std::string>;
  for (const auto& [From, To] : {Move{"/usr/local/bin/quorvane", QUORVANE_BINARY}, Move{"/var/lib/quorvane", DoorDir}})
    for (std::size_t At; (At = Text.find(From)) != std::string::npos;) Text.replace(At, From.size(), To);
  return Text;
}

// A door directory as the examples describe it: the demo's files, its DOOR.SYS naming
// the one caller every connection is.
struct ActivatedDoor {
  TempDir Dir;
  ActivatedDoor() {
    for (const auto& Entry : std::filesystem::directory_iterator(Source + "/demo"))
      std::filesystem::copy(Entry.path(), Dir / Entry.path().filename().string());
  }
};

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
  // One service per connection, the connection as its standard I/O.
  ASSERT_EQ(One(Socket, "Accept"), "yes");
  ASSERT_EQ(One(Socket, "ListenStream"), "2323");
  ASSERT_EQ(One(Service, "StandardInput"), "socket");
  ASSERT_EQ(One(Service, "StandardOutput"), "socket");

  ActivatedDoor Door;
  LaunchPlan S;
  S.Cwd = Moved(One(Service, "WorkingDirectory"), Door.Dir.Path);
  S.Argv = Words(Moved(One(Service, "ExecStart"), Door.Dir.Path));
  const auto [From, To] = Service.equal_range("Environment");
  for (auto It = From; It != To; ++It) S.Env.push_back(It->second);
  S.Env.push_back("QUORVANE_CONSOLE=none");  // tests run side by side: no console sockets
  S.ErrFile = Door.Dir / "journal";
  // The socket unit's part: accept on the port (here one of the kernel's choosing).
  int Port = 0;
  const int Listener = ListenLoopback(Port);
  RemoteCaller Caller(ConnectLoopback(Port), true);
  const int Connection = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(Listener);
  S.Stdio = Connection;
  const pid_t Pid = Launch(S);
  close(Connection);

  EXPECT_TRUE(AddAnEntryAndQuit(Caller, "\r\n")) << Caller.Seen;
  EXPECT_EQ(WaitForExit(Pid, 15000), 0) << Door.Dir.Read("journal");
  EXPECT_EQ(Door.Dir.Read("Wall.dat"), DemoEntry);
}

TEST(SocketActivation, InetdLineServesOneTelnetCaller) {
  std::istringstream In(ReadFile(Source + "/docs/examples/inetd.conf"));
  std::vector<std::string> Fields;
  for (std::string Line; std::getline(In, Line);)
    if (!Line.empty() && Line[0] != '#') Fields = Words(Line);
  // service, socket type, protocol, wait, user, program, then its argv from argv[0].
  ASSERT_GE(Fields.size(), 7u);
  EXPECT_EQ(Fields[1], "stream");
  EXPECT_EQ(Fields[2], "tcp");
  EXPECT_EQ(Fields[3], "nowait");

  ActivatedDoor Door;
  LaunchPlan S;
  S.Cwd = "/";  // where inetd starts its services
  S.Argv.push_back(Moved(Fields[5], Door.Dir.Path));
  for (std::size_t I = 7; I < Fields.size(); ++I) S.Argv.push_back(Moved(Fields[I], Door.Dir.Path));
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
  EXPECT_EQ(Door.Dir.Read("Wall.dat"), DemoEntry);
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

// A shared wall over the real mailer: three boards on this machine, two spokes and a
// hub, each with its own binkd listening on its own 127.0.0.1 port and a password on
// every link. Entries, duplicates, damaged bundles, removals and a link that is down
// go through binkd's own sessions, outbound and inbound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Launcher.h"
#include "support/NetBoards.h"
#include "support/Pty.h"
#include "support/RemoteCaller.h"
#include "support/TempDir.h"

namespace {
constexpr const char* Binkd = "/usr/sbin/binkd";

bool Accepts(int Port) {
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool Ok = connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
  close(S);
  return Ok;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream S(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(S), {});
}

struct Mailer {
  NetBoard Board;
  int Port = 0;
  pid_t Server = -1;
  std::string Config() const { return Board.Dir + "/binkd.cfg"; }
};

struct BinkdNetwork {
  TempDir Root;
  Mailer A{MakeBoard(Root.Path, "a", "21:1/100", "Board A", {"21:1/1 moderator"}), FreeLoopbackPort()};
  Mailer B{MakeBoard(Root.Path, "b", "21:1/200", "Board B", {"21:1/1 moderator"}), FreeLoopbackPort()};
  Mailer Hub{MakeBoard(Root.Path, "hub", "21:1/1", "The Hub", {"21:1/100 hold", "21:1/200 hold"}), FreeLoopbackPort()};

  BinkdNetwork() {
    // The spokes call the hub; the hub holds their mail until they call.
    Configure(A, {{&Hub, "sEcret-A"}});
    Configure(B, {{&Hub, "sEcret-B"}});
    Configure(Hub, {{&A, "sEcret-A"}, {&B, "sEcret-B"}});
    for (Mailer* M : {&A, &B, &Hub}) Start(*M);
  }
  ~BinkdNetwork() {
    for (Mailer* M : {&A, &B, &Hub}) Stop(*M);
  }

  void Configure(Mailer& M, const std::vector<std::pair<Mailer*, std::string>>& Links) {
    const std::string D = M.Board.Dir;
    for (const char* Sub : {"insecure", "tmp"}) std::filesystem::create_directories(D + "/" + Sub);
    std::string Cfg = "domain fidonet " + M.Board.Out() + " 21\naddress " + M.Board.Address +
                      "@fidonet\nsysname \"" + M.Board.Name + "\"\nsysop \"Sysop\"\nlocation \"Test\"\n"
                      "nodeinfo 115200,TCP,BINKP\nlisten 127.0.0.1:" + std::to_string(M.Port) +
                      "\npid-file " + D + "/binkd.pid\nlog " + D + "/binkd.log\nloglevel 4\nconlog 0\n"
                      "inbound " + M.Board.In() + "\ninbound-nonsecure " + D + "/insecure\ntemp-inbound " + D +
                      "/tmp\nsend-if-pwd\ntry 1\nhold 0\n";
    for (const auto& [Peer, Password] : Links)
      Cfg += "node " + Peer->Board.Address + "@fidonet 127.0.0.1:" + std::to_string(Peer->Port) + " " + Password + "\n";
    M.Board.Write("binkd.cfg", Cfg);
  }

  void Start(Mailer& M) {
    LaunchPlan Plan;
    Plan.Cwd = M.Board.Dir;
    Plan.Argv = {Binkd, "-s", "-q", M.Config()};
    Plan.ErrFile = M.Board.Dir + "/binkd.err";
    M.Server = Launch(Plan);
    for (int I = 0; I < 1000 && !Accepts(M.Port); ++I) usleep(10'000);
    ASSERT_TRUE(Accepts(M.Port)) << ReadFile(Plan.ErrFile);
  }

  void Stop(Mailer& M) {
    if (M.Server <= 0) return;
    kill(M.Server, SIGTERM);
    WaitForExit(M.Server, 10'000);
    M.Server = -1;
  }

  // The spoke's binkd calls the hub once and ends when the queue is empty.
  void Poll(Mailer& Spoke) {
    LaunchPlan Plan;
    Plan.Cwd = Spoke.Board.Dir;
    Plan.Argv = {Binkd, "-p", "-q", "-P", Hub.Board.Address, Spoke.Config()};
    EXPECT_EQ(WaitForExit(Launch(Plan), 60'000), 0);
  }

  // A's entry to B: an exchange on A, A's poll, an exchange on the hub, B's poll and an
  // exchange on B.
  void AToB() {
    EXPECT_EQ(A.Board.Net().Status, 0);
    Poll(A);
    EXPECT_EQ(Hub.Board.Net().Status, 0);
    Poll(B);
    EXPECT_EQ(B.Board.Net().Status, 0);
  }
};

std::string WallText(const NetBoard& Board) {
  const ToolResult R = Board.Wall();
  EXPECT_EQ(R.Status, 0) << R.Err;
  return R.Out;
}

// A caller at Board's door in local mode writes Text as the first line of an entry.
void CallerWrites(const NetBoard& Board, const std::string& Caller, const std::string& Text) {
  Board.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  PtyProcess Door;
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "door.cfg", "/L"};
  Options.Cwd = Board.Dir;
  Options.Unset = {"QUORVANE_CONSOLE"};
  ASSERT_TRUE(Door.Start(Options)) << Door.Error();
  ASSERT_TRUE(Door.WaitForText("Please enter your name:", 10000)) << Door.PlainOutput();
  Door.Write(Caller + "\r");
  ASSERT_TRUE(Door.WaitForText("(Q)uit.", 10000)) << Door.Screen().Text();
  Door.Write("a");
  ASSERT_TRUE(Door.WaitForText("Make your mark!", 10000)) << Door.Screen().Text();
  Door.Write(Text + "\r\r\r\r\r");
  ASSERT_TRUE(Door.WaitForText("Do you wish to save this (Y/n)", 10000)) << Door.Screen().Text();
  Door.Write("y");
  ASSERT_TRUE(Door.WaitForText("Quorvane 6.0", 10000)) << Door.Screen().Text();
  Door.Write("q");
  EXPECT_EQ(Door.WaitExit(20000), 0) << Door.Screen().Text();
}

std::string Entry(const std::string& Text, const std::string& Signature) {
  return EntryBytes(Text, Signature);
}
}  // namespace

TEST(NetBinkd, ACallersEntryReachesTheOtherSpokeThenItsRemovalFollows) {
  ASSERT_TRUE(std::filesystem::exists(Binkd)) << "binkd is not installed (make deps installs it)";
  BinkdNetwork N;
  CallerWrites(N.A.Board, "Wanda Writer", "Sprayed on Board A");
  N.AToB();
  EXPECT_EQ(N.B.Board.Read("Wall.dat"), Entry("Sprayed on Board A", "Wanda Writer @ Board A"));
  EXPECT_NE(WallText(N.B.Board).find("Wanda Writer @ Board A\n"), std::string::npos);
  EXPECT_EQ(N.A.Board.Read("Wall.dat"), Entry("Sprayed on Board A", "Wanda Writer"));
  // Every session was password-protected: nothing came in as from a stranger.
  for (Mailer* M : {&N.A, &N.B, &N.Hub}) EXPECT_TRUE(M->Board.Files("insecure").empty());
  EXPECT_NE(ReadFile(N.Hub.Board.Dir + "/binkd.log").find("pwd protected session"), std::string::npos);

  ASSERT_EQ(N.A.Board.Wall({"--remove", "1"}).Status, 0);
  N.AToB();
  EXPECT_EQ(N.B.Board.Read("Wall.dat"), "");
  EXPECT_EQ(N.Hub.Board.Read("Wall.dat"), "");
}

TEST(NetBinkd, TheSameBundleDeliveredTwiceAddsTheEntryOnce) {
  BinkdNetwork N;
  N.A.Board.Write("Wall.dat", Entry("Once only", "Otto"));
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  // The mailer is asked to send the bundle again after it has sent it once.
  const std::string Name = N.A.Board.Files("out/quorvane").at(0);
  const std::string Bytes = N.A.Board.Read("out/quorvane/" + Name);
  N.Poll(N.A);
  ASSERT_EQ(N.Hub.Board.Net().Status, 0);
  N.A.Board.Write("out/quorvane/" + Name, Bytes);
  N.A.Board.Write("out/00010001.flo", "^" + N.A.Board.Out() + "/quorvane/" + Name + "\n");
  N.Poll(N.A);
  const ToolResult Again = N.Hub.Board.Net();
  EXPECT_EQ(Again.Status, 0) << Again.Err;
  EXPECT_NE(Again.Out.find(" imported=0 "), std::string::npos) << Again.Out;
  EXPECT_EQ(N.Hub.Board.Read("Wall.dat"), Entry("Once only", "Otto @ Board A"));
  EXPECT_TRUE(N.Hub.Board.Files("in").empty());
}

TEST(NetBinkd, ACorruptAndAnOversizedBundleAreSetAsideAndTheRestImported) {
  BinkdNetwork N;
  N.A.Board.Write("Wall.dat", Entry("Good one", "Gus"));
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  const std::string Name = N.A.Board.Files("out/quorvane").at(0);
  std::string Corrupt = N.A.Board.Read("out/quorvane/" + Name);
  Corrupt[Corrupt.find("Good")] = 'g';
  N.A.Board.Write("out/quorvane/bad-1.qvw", Corrupt);
  N.A.Board.Write("out/quorvane/bad-2.qvw", std::string(300 * 1024, 'z'));
  std::ofstream(N.A.Board.Out() + "/00010001.flo", std::ios::app)
      << "^" << N.A.Board.Out() << "/quorvane/bad-1.qvw\n^" << N.A.Board.Out() << "/quorvane/bad-2.qvw\n";
  N.Poll(N.A);
  const ToolResult Hub = N.Hub.Board.Net();
  EXPECT_EQ(Hub.Status, 3);
  EXPECT_NE(Hub.Out.find(" imported=1 exported=1 setaside=2 "), std::string::npos) << Hub.Out;
  EXPECT_NE(Hub.Err.find("set aside bundle bad-1.qvw: line 12: the checksum does not match"), std::string::npos)
      << Hub.Err;
  EXPECT_NE(Hub.Err.find("set aside bundle bad-2.qvw: larger than 256 KiB"), std::string::npos) << Hub.Err;
  EXPECT_EQ(N.Hub.Board.Files("in/quorvane.bad"), (std::vector<std::string>{"bad-1.qvw", "bad-2.qvw"}));
  EXPECT_EQ(N.Hub.Board.Read("in/quorvane.bad/bad-1.qvw"), Corrupt);
  EXPECT_EQ(N.Hub.Board.Read("Wall.dat"), Entry("Good one", "Gus @ Board A"));
}

TEST(NetBinkd, ARemovalFromANonModeratorIsIgnored) {
  BinkdNetwork N;
  N.A.Board.Write("Wall.dat", Entry("Staying", "Stan"));
  N.AToB();
  ASSERT_EQ(N.B.Board.Read("Wall.dat"), Entry("Staying", "Stan @ Board A"));
  ASSERT_EQ(N.B.Board.Wall({"--remove", "1"}).Status, 0);
  ASSERT_EQ(N.B.Board.Net().Status, 0);
  N.Poll(N.B);
  const ToolResult Hub = N.Hub.Board.Net();
  EXPECT_NE(Hub.Out.find(" removed=0 ignored=1 "), std::string::npos) << Hub.Out;
  EXPECT_EQ(N.Hub.Board.Read("Wall.dat"), Entry("Staying", "Stan @ Board A"));
  N.Poll(N.A);
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  EXPECT_EQ(N.A.Board.Read("Wall.dat"), Entry("Staying", "Stan"));
}

TEST(NetBinkd, ALinkThatIsDownLosesNothingAndTheNextPollCatchesUp) {
  BinkdNetwork N;
  N.Stop(N.Hub);
  N.A.Board.Write("Wall.dat", Entry("While down", "Dot"));
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  LaunchPlan Plan;
  Plan.Cwd = N.A.Board.Dir;
  Plan.Argv = {Binkd, "-p", "-q", "-P", "21:1/1", N.A.Config()};
  WaitForExit(Launch(Plan), 60'000);  // the call fails
  N.A.Board.Write("Wall.dat", N.A.Board.Read("Wall.dat") + Entry("Still down", "Dot"));
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  // Both bundles wait in the flow file, none is lost.
  EXPECT_EQ(N.A.Board.Files("out/quorvane").size(), 2u);
  N.Start(N.Hub);
  N.Poll(N.A);
  EXPECT_TRUE(N.A.Board.Files("out/quorvane").empty());
  const ToolResult Hub = N.Hub.Board.Net();
  EXPECT_NE(Hub.Out.find(" imported=2 "), std::string::npos) << Hub.Out;
  N.Poll(N.B);
  ASSERT_EQ(N.B.Board.Net().Status, 0);
  EXPECT_EQ(N.B.Board.Read("Wall.dat"), Entry("While down", "Dot @ Board A") + Entry("Still down", "Dot @ Board A"));
}

TEST(NetBinkd, ASessionCutInTheMiddleOfABundleLosesNothing) {
  BinkdNetwork N;
  // Twenty entries of lines that do not compress, sent at 1 KB/s: about ten seconds.
  std::string Wall;
  uint32_t Seed = 7;
  for (int K = 0; K < 20; ++K) {
    std::string Lines[5];
    for (std::string& Line : Lines)
      for (int I = 0; I < 75; ++I) Line += static_cast<char>('a' + (Seed = Seed * 1103515245 + 12345) % 26);
    Wall += Lines[0] + "\r\n" + Lines[1] + "\r\n" + Lines[2] + "\r\n" + Lines[3] + "\r\n" + Lines[4] + "\r\nCut\r\n";
  }
  N.A.Board.Write("Wall.dat", Wall);
  ASSERT_EQ(N.A.Board.Net().Status, 0);
  const std::string Config = N.A.Board.Read("binkd.cfg");
  N.A.Board.Write("binkd.cfg", Config + "limit-rate all 1k *\n");
  LaunchPlan Plan;
  Plan.Cwd = N.A.Board.Dir;
  Plan.Argv = {Binkd, "-p", "-q", "-P", "21:1/1", N.A.Config()};
  const pid_t Call = Launch(Plan);
  // The hub goes down once part of the bundle has arrived.
  bool Partial = false;
  for (int I = 0; I < 3000 && !Partial; ++I) {
    Partial = !N.Hub.Board.Files("tmp").empty();
    if (!Partial) usleep(10'000);
  }
  ASSERT_TRUE(Partial);
  // The line drops: the hub's session process dies at once, then its server.
  std::ifstream Children("/proc/" + std::to_string(N.Hub.Server) + "/task/" + std::to_string(N.Hub.Server) +
                         "/children");
  for (pid_t Child; Children >> Child;) kill(Child, SIGKILL);
  N.Stop(N.Hub);
  WaitForExit(Call, 60'000);
  EXPECT_TRUE(N.Hub.Board.Files("in").empty());
  EXPECT_NE(N.Hub.Board.Net().Out.find(" imported=0 "), std::string::npos);
  EXPECT_EQ(N.A.Board.Files("out/quorvane").size(), 1u);  // the sender still has it
  N.A.Board.Write("binkd.cfg", Config);
  // The killed session's busy flag stays, as after any crash, until binkd's
  // kill-old-bsy or the sysop removes it.
  std::filesystem::remove(N.Hub.Board.Out() + "/00010064.bsy");
  N.Start(N.Hub);
  N.Poll(N.A);
  const ToolResult Hub = N.Hub.Board.Net();
  EXPECT_NE(Hub.Out.find(" imported=20 "), std::string::npos) << Hub.Out;
  EXPECT_EQ(N.Hub.Board.Files("in/quorvane.bad").size(), 0u);
}

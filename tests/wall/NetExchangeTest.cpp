// quorvane --net between boards on this machine, with a stand-in for the mailer that
// moves the files a flow file lists as binkd does: entries travel spoke to hub to
// spoke, each arrives once, bad bundles are set aside, removals are taken only from
// whom they may come, busy links wait, loops end. The real binkd is in NetBinkdTest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/NetBoards.h"
#include "support/TempDir.h"
#include "support/WallSession.h"
#include "wall/NetBundle.h"

namespace {
struct Star {
  TempDir Root;
  NetBoard A = MakeBoard(Root.Path, "a", "21:1/100", "Board A", {"21:1/1 moderator"});
  NetBoard B = MakeBoard(Root.Path, "b", "21:1/200", "Board B", {"21:1/1 moderator"});
  NetBoard Hub = MakeBoard(Root.Path, "hub", "21:1/1", "The Hub", {"21:1/100 hold", "21:1/200 hold"});

  // One exchange on each board along the way from A to B, as the sysops run it.
  void AToB() {
    EXPECT_EQ(A.Net().Status, 0);
    Deliver(A, Hub);
    EXPECT_EQ(Hub.Net().Status, 0);
    Deliver(Hub, B);
    EXPECT_EQ(B.Net().Status, 0);
  }
  void BToA() {
    EXPECT_EQ(B.Net().Status, 0);
    Deliver(B, Hub);
    EXPECT_EQ(Hub.Net().Status, 0);
    Deliver(Hub, A);
    EXPECT_EQ(A.Net().Status, 0);
  }
};

std::string Summary(int Imported, int Exported, int SetAside, int Removed, int Ignored, int Busy, int Exit,
                    const std::string& Board) {
  return "net board=" + Board + " imported=" + std::to_string(Imported) + " exported=" + std::to_string(Exported) +
         " setaside=" + std::to_string(SetAside) + " removed=" + std::to_string(Removed) +
         " ignored=" + std::to_string(Ignored) + " busy=" + std::to_string(Busy) + " exit=" + std::to_string(Exit) +
         "\n";
}

NetAddress Addr(const char* Text) {
  NetAddress A;
  ParseNetAddress(Text, A);
  return A;
}

// A bundle from the hub to B, as the hub would write it, of entries from A.
std::string HubBundle(const std::vector<std::pair<uint64_t, int64_t>>& SerialAndTime) {
  WallBundle Bundle{Addr("21:1/1"), Addr("21:1/200"), {}, {}};
  for (const auto& [Serial, Utc] : SerialAndTime) {
    NetEntry E{{Addr("21:1/100"), Serial}, Utc, "Board A", "Caller " + std::to_string(Serial), {}, {}};
    E.Lines = {"Entry " + std::to_string(Serial), "", "", "", ""};
    E.Path = {Addr("21:1/100"), Addr("21:1/1")};
    Bundle.Entries.push_back(E);
  }
  return BundleBytes(Bundle);
}
}  // namespace

TEST(NetExchange, AnEntryGoesSpokeToHubToSpokeSignedWithItsBoard) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("Hello from A", "Joe Caller"));
  EXPECT_EQ(N.A.Net().Out, Summary(0, 1, 0, 0, 0, 0, 0, "21:1/100"));
  EXPECT_EQ(N.A.Files("out"), std::vector<std::string>{"00010001.flo"});
  EXPECT_EQ(Deliver(N.A, N.Hub), 1);
  EXPECT_EQ(N.Hub.Net().Out, Summary(1, 1, 0, 0, 0, 0, 0, "21:1/1"));
  // Hold for the spokes, as the settings say; nothing goes back to where it came from.
  EXPECT_EQ(N.Hub.Files("out"), std::vector<std::string>{"000100c8.hlo"});
  EXPECT_TRUE(N.Hub.Files("in").empty());
  EXPECT_EQ(Deliver(N.Hub, N.B), 1);
  EXPECT_EQ(N.B.Net().Out, Summary(1, 0, 0, 0, 0, 0, 0, "21:1/200"));
  EXPECT_TRUE(N.B.Files("out").empty());  // nothing new of B's own for the hub
  // Wall.dat keeps its six lines an entry; the signature tells the board.
  EXPECT_EQ(N.B.Read("Wall.dat"), EntryBytes("Hello from A", "Joe Caller @ Board A"));
  EXPECT_EQ(N.Hub.Read("Wall.dat"), EntryBytes("Hello from A", "Joe Caller @ Board A"));
  EXPECT_EQ(N.A.Read("Wall.dat"), EntryBytes("Hello from A", "Joe Caller"));
  // A second round moves nothing: every board has sent what it had.
  EXPECT_EQ(N.A.Net().Out, Summary(0, 0, 0, 0, 0, 0, 0, "21:1/100"));
  EXPECT_EQ(N.Hub.Net().Out, Summary(0, 0, 0, 0, 0, 0, 0, "21:1/1"));
}

TEST(NetExchange, ASignatureWithTheBoardStaysWithinTheLine) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("long name", std::string(80, 'N')));
  N.AToB();
  EXPECT_EQ(N.B.Read("Wall.dat"), EntryBytes("long name", std::string(70, 'N') + " @ Board A"));
}

TEST(NetExchange, TheSameBundleDeliveredTwiceAddsTheEntryOnce) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("Only once", "Joe"));
  N.A.Net();
  Deliver(N.A, N.Hub);
  const std::string Name = N.Hub.Files("in").at(0);
  std::filesystem::copy_file(N.Hub.In() + "/" + Name, N.Root.Path + "/copy");
  EXPECT_EQ(N.Hub.Net().Status, 0);
  std::filesystem::rename(N.Root.Path + "/copy", N.Hub.In() + "/" + Name);
  const ToolResult Again = N.Hub.Net();
  EXPECT_EQ(Again.Out, Summary(0, 0, 0, 0, 0, 0, 0, "21:1/1"));
  EXPECT_TRUE(N.Hub.Files("in").empty());  // taken, and gone
  EXPECT_EQ(N.Hub.Read("Wall.dat"), EntryBytes("Only once", "Joe @ Board A"));
}

TEST(NetExchange, ABundleThatCannotBeTakenIsSetAsideAndTheRestImported) {
  const std::string Good = HubBundle({{5, 1798000000}});
  std::string Flipped = Good;
  Flipped[Flipped.find("Entry%205")] = 'e';
  WallBundle Other{Addr("21:1/1"), Addr("21:1/300"), {}, {}};
  const std::string ForOther = BundleBytes(Other);
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Why;
  } Cases[] = {
      {"damaged", Flipped, "line 12: the checksum does not match (damaged in transit)"},
      {"oversized", Good + std::string(BundleMax, 'x'), "larger than 256 KiB"},
      {"truncated", Good.substr(0, 100), "line 5: the bundle ends without its end line"},
      {"not for this board", ForOther, "addressed to 21:1/300, not to this board"},
      {"from a stranger", [] {
         WallBundle B{Addr("21:1/9"), Addr("21:1/200"), {}, {}};
         return BundleBytes(B);
       }(), "from 21:1/9, which is no link of this board"},
      {"from the future", HubBundle({{6, 4102444800}}),
       "entry 21:1/100 6 is dated more than a day ahead of this board's clock"},
  };
  for (const auto& C : Cases) {
    Star N;
    N.B.Write("in/0001bad.qvw", C.Bytes);
    N.B.Write("in/0002good.qvw", Good);
    N.B.Write("in/4f2a00c1.pkt", "echomail for the tosser");
    const ToolResult R = N.B.Net();
    EXPECT_EQ(R.Status, 3) << C.Name;
    EXPECT_EQ(R.Out, Summary(1, 0, 1, 0, 0, 0, 3, "21:1/200")) << C.Name;
    if (!C.Why.empty()) {
      EXPECT_EQ(R.Err, "quorvane: set aside bundle 0001bad.qvw: " + C.Why + "; moved to in/quorvane.bad/0001bad.qvw\n")
          << C.Name;
    }
    EXPECT_EQ(N.B.Read("in/quorvane.bad/0001bad.qvw"), C.Bytes) << C.Name;  // every byte kept
    EXPECT_EQ(N.B.Files("in"), std::vector<std::string>{"4f2a00c1.pkt"}) << C.Name;
    EXPECT_EQ(N.B.Read("Wall.dat"), EntryBytes("Entry 5", "Caller 5 @ Board A")) << C.Name;
  }
}

TEST(NetExchange, EntriesAreMergedByTimeAndTheNewestTwentyKept) {
  Star N;
  // Ten entries of B's own, written now, and 15 from A: five older, ten newer.
  std::string Wall;
  for (int K = 1; K <= 10; ++K) Wall += EntryBytes("Local " + std::to_string(K), "Bea");
  N.B.Write("Wall.dat", Wall);
  ASSERT_EQ(N.B.Net().Status, 0);  // B's entries get their identities and times now
  const int64_t Now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::pair<uint64_t, int64_t>> Arriving;
  for (int K = 1; K <= 15; ++K) Arriving.emplace_back(K, K <= 5 ? Now - 1000 + K : Now + 1000 + K);
  N.B.Write("in/x.qvw", HubBundle(Arriving));
  EXPECT_EQ(N.B.Net().Out, Summary(10, 0, 0, 0, 0, 0, 0, "21:1/200"));
  std::string Expected;
  for (int K = 1; K <= 10; ++K) Expected += EntryBytes("Local " + std::to_string(K), "Bea");
  for (int K = 6; K <= 15; ++K)
    Expected += EntryBytes("Entry " + std::to_string(K), "Caller " + std::to_string(K) + " @ Board A");
  EXPECT_EQ(N.B.Read("Wall.dat"), Expected);
  // An old one that comes again later by another way is not added back.
  N.B.Write("in/y.qvw", HubBundle({{2, Now - 998}}));
  EXPECT_EQ(N.B.Net().Out, Summary(0, 0, 0, 0, 0, 0, 0, "21:1/200"));
  EXPECT_EQ(N.B.Read("Wall.dat"), Expected);
}

TEST(NetExchange, ARemovalOnTheOriginReachesTheOtherSpoke) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("Keep", "Kim") + EntryBytes("Regret", "Ray"));
  N.AToB();
  ASSERT_EQ(N.B.Read("Wall.dat"), EntryBytes("Keep", "Kim @ Board A") + EntryBytes("Regret", "Ray @ Board A"));
  const ToolResult Removed = N.A.Wall({"--remove", "1"});
  EXPECT_EQ(Removed.Status, 0) << Removed.Err;
  EXPECT_NE(Removed.Out.find("goes to the links at the next quorvane --net"), std::string::npos) << Removed.Out;
  EXPECT_EQ(N.A.Net().Out, Summary(0, 1, 0, 0, 0, 0, 0, "21:1/100"));
  Deliver(N.A, N.Hub);
  EXPECT_EQ(N.Hub.Net().Out, Summary(0, 1, 0, 1, 0, 0, 0, "21:1/1"));
  Deliver(N.Hub, N.B);
  EXPECT_EQ(N.B.Net().Out, Summary(0, 0, 0, 1, 0, 0, 0, "21:1/200"));
  EXPECT_EQ(N.B.Read("Wall.dat"), EntryBytes("Keep", "Kim @ Board A"));
  // The same removal again, or the entry again, changes nothing.
  N.B.Write("in/again.qvw", HubBundle({}));
  EXPECT_EQ(N.B.Net().Status, 0);
  EXPECT_EQ(N.B.Read("Wall.dat"), EntryBytes("Keep", "Kim @ Board A"));
}

TEST(NetExchange, ARemovalFromABoardThatIsNeitherTheOriginNorAModeratorIsIgnored) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("Mine", "Ann"));
  N.AToB();
  // B's sysop removes A's entry: gone from B, but the hub does not take it from B.
  ASSERT_EQ(N.B.Wall({"--remove", "1"}).Status, 0);
  EXPECT_EQ(N.B.Net().Out, Summary(0, 1, 0, 0, 0, 0, 0, "21:1/200"));
  Deliver(N.B, N.Hub);
  const ToolResult Hub = N.Hub.Net();
  EXPECT_EQ(Hub.Out, Summary(0, 0, 0, 0, 1, 0, 0, "21:1/1"));
  EXPECT_NE(Hub.Err.find("ignored the removal of entry 21:1/100"), std::string::npos) << Hub.Err;
  EXPECT_EQ(N.Hub.Read("Wall.dat"), EntryBytes("Mine", "Ann @ Board A"));
  EXPECT_TRUE(N.Hub.Files("out").empty());
  // The hub is the spokes' moderator: its removal is taken everywhere.
  ASSERT_EQ(N.Hub.Wall({"--remove", "1"}).Status, 0);
  EXPECT_EQ(N.Hub.Net().Out, Summary(0, 2, 0, 0, 0, 0, 0, "21:1/1"));
  Deliver(N.Hub, N.A);
  EXPECT_EQ(N.A.Net().Out, Summary(0, 0, 0, 1, 0, 0, 0, "21:1/100"));
  EXPECT_EQ(N.A.Read("Wall.dat"), "");
}

TEST(NetExchange, ABusyLinkIsLeftToTheMailerAndCaughtUpAtTheNextExchange) {
  Star N;
  N.A.Write("Wall.dat", EntryBytes("First", "Flo"));
  N.A.Write("out/00010001.bsy", "binkd\n");
  EXPECT_EQ(N.A.Net().Out, Summary(0, 0, 0, 0, 0, 1, 0, "21:1/100"));
  EXPECT_EQ(N.A.Files("out"), std::vector<std::string>{"00010001.bsy"});  // the mailer's flag untouched
  N.A.Write("Wall.dat", N.A.Read("Wall.dat") + EntryBytes("Second", "Flo"));
  std::filesystem::remove(N.A.Out() + "/00010001.bsy");
  EXPECT_EQ(N.A.Net().Out, Summary(0, 2, 0, 0, 0, 0, 0, "21:1/100"));
  Deliver(N.A, N.Hub);
  EXPECT_EQ(N.Hub.Net().Out, Summary(2, 2, 0, 0, 0, 0, 0, "21:1/1"));
}

TEST(NetExchange, UndeliveredBundlesPileUpInTheFlowFileAndAllArrive) {
  Star N;
  for (const char* Text : {"one", "two", "three"}) {
    N.A.Write("Wall.dat", N.A.Read("Wall.dat") + EntryBytes(Text, "Lin"));
    EXPECT_EQ(N.A.Net().Status, 0);
  }
  EXPECT_EQ(Deliver(N.A, N.Hub), 3);
  EXPECT_EQ(N.Hub.Net().Out, Summary(3, 3, 0, 0, 0, 0, 0, "21:1/1"));
}

TEST(NetExchange, LoopsEndInALinkGraphWithACycle) {
  TempDir Root;
  NetBoard A = MakeBoard(Root.Path, "a", "21:1/100", "Board A", {"21:1/200", "21:1/300"});
  NetBoard B = MakeBoard(Root.Path, "b", "21:1/200", "Board B", {"21:1/100", "21:1/300"});
  NetBoard C = MakeBoard(Root.Path, "c", "21:1/300", "Board C", {"21:1/100", "21:1/200"});
  A.Write("Wall.dat", EntryBytes("Round and round", "Rex"));
  const std::vector<NetBoard*> All = {&A, &B, &C};
  int Rounds = 0, Moved = 1;
  for (; Moved > 0 && Rounds < 10; ++Rounds) {
    Moved = 0;
    for (NetBoard* From : All) {
      EXPECT_EQ(From->Net().Status, 0);
      for (NetBoard* To : All)
        if (To != From) Moved += Deliver(*From, *To);
    }
  }
  EXPECT_LT(Rounds, 4);
  for (NetBoard* Board : {&B, &C}) EXPECT_EQ(Board->Read("Wall.dat"), EntryBytes("Round and round", "Rex @ Board A"));
  EXPECT_EQ(A.Read("Wall.dat"), EntryBytes("Round and round", "Rex"));
}

TEST(NetExchange, WhatIsWrongStopsTheExchangeWithTheReason) {
  const struct {
    const char* Name;
    const char* File;
    std::string Bytes;
    std::string Err;
  } Cases[] = {
      {"settings", "qvane.net", "address = 21:1/200\nname = B\nlnk = 21:1/1\n",
       "quorvane: qvane.net line 3: unknown setting 'lnk' (address, name, outbound, inbound, link)\n"},
      {"index", "Wall.idx", "QUORVANE-WALL-INDEX 1\r\nserial x\r\n",
       "quorvane: Wall.idx line 2: not a line this program writes (move it aside to give the entries new "
       "identities)\n"},
      {"inbound", "qvane.net", "address = 21:1/200\nname = B\noutbound = out\ninbound = nowhere\nlink = 21:1/1\n",
       "quorvane: cannot read the inbound nowhere: path not found\n"},
  };
  for (const auto& C : Cases) {
    Star N;
    N.B.Write(C.File, C.Bytes);
    N.B.Write("in/x.qvw", HubBundle({{1, 1798000000}}));
    const ToolResult R = N.B.Net();
    EXPECT_EQ(R.Status, 1) << C.Name;
    EXPECT_EQ(R.Err, C.Err) << C.Name;
    EXPECT_EQ(N.B.Files("in"), std::vector<std::string>{"x.qvw"}) << C.Name;  // nothing taken, nothing lost
  }
  TempDir Alone;
  const ToolResult R = RunQuorvane(Alone.Path, {"--net"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "quorvane: there is no qvane.net in .: its wall is not shared\n");
  EXPECT_EQ(RunQuorvane(Alone.Path, {"--net", "--bogus"}).Status, 2);
}

// The door's own save: an entry written on a board of a network gets its identity at
// once, under the lock; on a board alone nothing but Wall.dat is written.
TEST(NetExchange, TheDoorsSaveGivesANetworkedEntryItsIdentity) {
  for (const bool Networked : {false, true}) {
    TempDir Root;
    NetBoard A = MakeBoard(Root.Path, "a", "21:1/100", "Board A", {"21:1/1"});
    if (!Networked) std::filesystem::remove(A.Dir + "/qvane.net");
    std::filesystem::current_path(A.Dir);
    RunWall("Dana Door", {"A", "Painted\r\r\r\r\r", "Y", "Q"});
    EXPECT_EQ(A.Read("Wall.dat"), EntryBytes("Painted", "Dana Door"));
    if (!Networked) {
      EXPECT_FALSE(std::filesystem::exists(A.Dir + "/Wall.idx"));
      continue;
    }
    const std::string Index = A.Read("Wall.idx");
    EXPECT_NE(Index.find(" 1 21:1/100 Board%20A Dana%20Door\r\n"), std::string::npos) << Index;
    // The exchange finds the identity the save gave, and sends it as it is.
    ASSERT_EQ(A.Net().Status, 0);
    const auto EntryLine = [](const std::string& Text) {
      const std::size_t At = Text.find("entry ");
      return Text.substr(At, Text.find("\r\n", At) - At);
    };
    EXPECT_EQ(EntryLine(A.Read("Wall.idx")), EntryLine(Index));
    const std::string Serial = Index.substr(Index.find("serial ") + 7, Index.find("\r\n", Index.find("serial ")) -
                                                                            Index.find("serial ") - 7);
    const std::string Bundle = A.Read("out/quorvane/" + A.Files("out/quorvane").at(0));
    EXPECT_NE(Bundle.find("entry 21:1/100 " + Serial + " "), std::string::npos) << Bundle;
    EXPECT_NE(Bundle.find("name Dana%20Door\r\n"), std::string::npos) << Bundle;
  }
}

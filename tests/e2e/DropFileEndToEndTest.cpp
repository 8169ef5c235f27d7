// SPDX-License-Identifier: MIT
// The door binary started by a BBS with a DOOR.SYS in a node directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Pty.h"
#include "support/TempDir.h"

TEST(DropFileEndToEnd, DoorSysFromADirectoryWithoutTrailingSlash) {
  TempDir Dir;
  std::filesystem::create_directory(Dir / "Node1");
  // Written by a BBS on Linux: upper-case name, LF line ends, a local caller (port 0).
  std::string DoorSys = "COM0:\n0\n8\n3\n";
  for (int Line = 5; Line <= 9; ++Line) DoorSys += "x\n";
  DoorSys += "Ada Lovelace\nLondon\n555-0100\nx\nx\n77\nx\nx\nx\n45\nGR\n";
  for (int Line = 21; Line <= 35; ++Line) DoorSys += "x\n";
  DoorSys += "Countess\nx\nN\n";
  Dir.Write("Node1/DOOR.SYS", DoorSys);
  // The directory is given in another case and without a trailing slash.
  Dir.Write("door.cfg", "gap\r\n" + Dir.Path + "/node1\r\n");

  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "door.cfg"};
  Options.Cwd = Dir.Path;
  PtyProcess P;
  ASSERT_TRUE(P.Start(Options)) << P.Error();
  ASSERT_TRUE(P.WaitForText("(Q)uit.", 8000)) << P.Screen().Text();
  const PtyScreen& S = P.Screen();
  EXPECT_EQ(S.Line(24).rfind(" Ada Lovelace", 0), 0u) << S.Line(24);
  EXPECT_NE(S.Line(25).find("Security Level: 77"), std::string::npos) << S.Line(25);
  EXPECT_NE(S.Line(25).find("(LOCAL)"), std::string::npos) << S.Line(25);
  EXPECT_NE(S.Line(25).find("Time Left : 45"), std::string::npos) << S.Line(25);
  P.Write("q");
  EXPECT_EQ(P.WaitExit(10000), 0) << S.Text();
}

// SPDX-License-Identifier: MIT
// The built program under a pseudo-terminal: local logon, one entry, quit; the wall
// file it leaves is checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/Pty.h"
#include "support/TempDir.h"

TEST(WallEndToEnd, LocalLogonAddAnEntryAndQuitWritesTheWall) {
  TempDir Dir;
  // No qvane.cfg and no title files: the defaults, and an empty title.
  Dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  PtyProcess Door;
  PtyOptions Options;
  Options.Argv = {QUORVANE_BINARY, "door.cfg", "/L"};
  Options.Cwd = Dir.Path;
  Options.Unset = {"QUORVANE_CONSOLE"};
  ASSERT_TRUE(Door.Start(Options)) << Door.Error();
  ASSERT_TRUE(Door.WaitForText("Please enter your name:", 10000)) << Door.PlainOutput();
  Door.Write("Pty Tester\r");
  ASSERT_TRUE(Door.WaitForText("Wall is Clean! Try adding to it.", 10000)) << Door.Screen().Text();
  ASSERT_TRUE(Door.WaitForText("(A)dd to Wall. (Q)uit.", 10000)) << Door.Screen().Text();
  Door.Write("a");
  ASSERT_TRUE(Door.WaitForText("Pty grabs some spray paint... Make your mark!", 10000)) << Door.Screen().Text();
  Door.Write("Hello from a pty\r\rline three\r\r\r");
  ASSERT_TRUE(Door.WaitForText("Do you wish to save this (Y/n)", 10000)) << Door.Screen().Text();
  Door.Write("y");
  ASSERT_TRUE(Door.WaitForText("Quorvane 6.0", 10000)) << Door.Screen().Text();
  // Typed during the credits' pause; the menu takes it when the page is back.
  Door.Write("q");
  EXPECT_EQ(Door.WaitExit(20000), 0) << Door.Screen().Text();
  EXPECT_EQ(Dir.Read("Wall.dat"), "Hello from a pty\r\n\r\nline three\r\n\r\n\r\nPty Tester\r\n");
  EXPECT_FALSE(Dir.Exists("Wall.tmp"));
}

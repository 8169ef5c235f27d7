// SPDX-License-Identifier: MIT
// quorvane --init DIR: a door directory the door reads as it is, made without ever
// replacing a sysop's file, and the set-up lines that name it.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/Shell.h"
#include "support/TempDir.h"
#include "wall/Wall.h"
#include "wall/WallInit.h"

namespace {
std::string Init(const std::string& Cwd, const std::string& Args, int& Status) {
  return Shell("cd " + Quote(Cwd) + " && " + Quote(QUORVANE_BINARY) + " --init " + Args + " 2>&1", Status);
}
}  // namespace

TEST(Init, MakesADoorDirectoryWhoseSettingsAreTheDefaults) {
  TempDir Dir;
  int Status = -1;
  // A relative directory, two levels of it new: the lines name it in full.
  const std::string Out = Init(Dir.Path, "boards/wall", Status);
  ASSERT_EQ(Status, 0) << Out;
  const std::string Door = Dir / "boards/wall";
  EXPECT_EQ(Dir.Read("boards/wall/title.ans"), InitAnsiTitle);
  EXPECT_EQ(Dir.Read("boards/wall/title.asc"), InitPlainTitle);
  EXPECT_TRUE(Dir.Exists("boards/wall/Wall.dat"));
  EXPECT_EQ(std::filesystem::file_size(Door + "/Wall.dat"), 0u);

  // The door's own reader takes the commented file as the defaults, whatever the comments.
  std::filesystem::current_path(Door);
  WallSettingsRecord Read;
  Read.TextColor = Read.SignatureColor = Read.RuleColor = Read.MinSecurity = -1;
  Read.AnsiTitleFile = Read.PlainTitleFile = "";
  EXPECT_EQ(LoadWallSettings(Read), 0);
  const WallSettingsRecord Defaults;
  EXPECT_EQ(Read.TextColor, Defaults.TextColor);
  EXPECT_EQ(Read.SignatureColor, Defaults.SignatureColor);
  EXPECT_EQ(Read.RuleColor, Defaults.RuleColor);
  EXPECT_EQ(Read.MinSecurity, Defaults.MinSecurity);
  EXPECT_EQ(Read.AnsiTitleFile.View(), Defaults.AnsiTitleFile.View());
  EXPECT_EQ(Read.PlainTitleFile.View(), Defaults.PlainTitleFile.View());
  // Every setting is explained: on its own line where a number leaves room, below the
  // six read lines for the names.
  const std::string Settings = Dir.Read("boards/wall/qvane.cfg");
  for (const char* Name : {"TextColor", "SignatureColor", "RuleColor", "MinSecurity", "Line 5", "line 6"})
    EXPECT_NE(Settings.find(Name), std::string::npos) << Name;

  // Each package's line starts the door on this directory, by its full path.
  std::istringstream Lines(Out);
  int DoorLines = 0;
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.find(" --dir ") == std::string::npos) continue;
    ++DoorLines;
    EXPECT_NE(Line.find(std::string(QUORVANE_BINARY) + " --dir " + Door + " --"), std::string::npos) << Line;
  }
  for (const char* Package : {"Synchronet", "ENiGMA", "Mystic", "Maximus", "WWIV", "Magicka"})
    EXPECT_NE(Out.find(Package), std::string::npos) << Package;
  EXPECT_GE(DoorLines, 6) << Out;
  EXPECT_NE(Out.find("\"--dir\", \"" + Door + "\""), std::string::npos) << Out;
}

TEST(Init, KeepsEveryFileThereInAnyCaseAndMakesTheRest) {
  TempDir Dir;
  // The door finds its files in any case, so an upper-case settings file is the sysop's.
  Dir.Write("QVANE.CFG", "14\r\n");
  Dir.Write("Wall.dat", "Kilroy\r\n\r\n\r\n\r\n\r\nSysop\r\n");
  Dir.Write("title.ans", "mine");
  int Status = -1;
  const std::string Out = Init(Dir.Path, ".", Status);
  EXPECT_EQ(Status, 0) << Out;
  EXPECT_EQ(Dir.Read("QVANE.CFG"), "14\r\n");
  EXPECT_FALSE(Dir.Exists("qvane.cfg"));
  EXPECT_EQ(Dir.Read("Wall.dat"), "Kilroy\r\n\r\n\r\n\r\n\r\nSysop\r\n");
  EXPECT_EQ(Dir.Read("title.ans"), "mine");
  EXPECT_EQ(Dir.Read("title.asc"), InitPlainTitle);
  EXPECT_NE(Out.find("Made in " + Dir.Path + ": title.asc\n"), std::string::npos) << Out;
  EXPECT_NE(Out.find("Kept as they are in " + Dir.Path + ":"), std::string::npos) << Out;
  EXPECT_NE(Out.find("QVANE.CFG"), std::string::npos) << Out;
}

TEST(Init, WrongCommandLinesAndAFileInTheWayAreErrors) {
  TempDir Dir;
  Dir.Write("taken", "a file");
  const struct {
    std::string Args;
    int Status;
    std::string Says;
  } Cases[] = {
      {"", 2, "--init needs the directory"},
      {"one two", 2, "--init takes one directory"},
      {"--bogus", 2, "usage: quorvane --init DIR"},
      {"taken", 1, "cannot make the directory taken"},
      {"taken/below", 1, "cannot make the directory taken/below"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    int Status = -1;
    const std::string Out = Init(Dir.Path, C.Args, Status);
    EXPECT_EQ(Status, C.Status);
    EXPECT_NE(Out.find(C.Says), std::string::npos) << Out;
    EXPECT_EQ(Out.find("Start the door"), std::string::npos) << Out;
  }
  EXPECT_EQ(Dir.Read("taken"), "a file");
}

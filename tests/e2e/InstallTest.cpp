// SPDX-License-Identifier: MIT
// What a sysop installs: `make install` puts the stripped binary, the manual page, the
// docs and examples, and the sample door directory under PREFIX (and DESTDIR) with PREFIX
// written into them, `make uninstall` takes them away again, and the manual page renders
// cleanly and names every setting --help names.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace {
const std::string ManPage = std::string(QUORVANE_SOURCE_DIR) + "/docs/quorvane.1";
}  // namespace

namespace {
std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The files under Root, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& Root) {
  std::set<std::string> Files;
  std::error_code Error;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Root, Error))
    if (!E.is_directory()) Files.insert(std::filesystem::relative(E.path(), Root).string());
  return Files;
}

// make TARGET with the build tree these tests belong to, so the binary installed is
// the one tested.
std::string Make(const std::string& Target, const std::string& Dest, const std::string& Prefix, int& Status) {
  const std::string Build = std::filesystem::path(QUORVANE_BINARY).parent_path();
  return Shell("make -s -C " + Quote(QUORVANE_SOURCE_DIR) + " " + Target + " BUILD=" + Quote(Build) +
                   " DESTDIR=" + Quote(Dest) + (Prefix.empty() ? "" : " PREFIX=" + Prefix) + " 2>&1",
               Status);
}
}  // namespace

TEST(Install, MakeInstallPutsEachKindOfFileUnderPrefixAndDestdirAndUninstallTakesThemAway) {
  for (const std::string Prefix : {"", "/opt/quorvane"}) {
    SCOPED_TRACE(Prefix.empty() ? "default prefix" : Prefix);
    TempDir Dest;
    // A wall the sysop keeps in the installed tree: uninstall must leave it.
    std::filesystem::create_directories(Dest / "var/wall");
    Dest.Write("var/wall/Wall.dat", "kept\r\n");
    const std::string Root = Dest.Path + (Prefix.empty() ? "/usr/local" : Prefix);
    const std::string Installed = Prefix.empty() ? "/usr/local" : Prefix;
    int Status = 0;
    const std::string Log = Make("install", Dest.Path, Prefix, Status);
    ASSERT_EQ(Status, 0) << Log;

    const std::string Binary = Root + "/bin/quorvane";
    struct stat St{};
    ASSERT_EQ(stat(Binary.c_str(), &St), 0) << Log;
    EXPECT_TRUE(St.st_mode & S_IXOTH);
    EXPECT_EQ(Shell(Quote(Binary) + " --version", Status), "Quorvane 6.0\n");
    EXPECT_EQ(Status, 0);
    // The installed binary's trial line names the installed telnet set-up.
    TempDir Door;
    EXPECT_NE(Shell(Quote(Binary) + " --init " + Quote(Door.Path), Status)
                  .find(" --line tcp:127.0.0.1:2323 " + Root + "/share/quorvane/telnet.cfg\n"),
              std::string::npos);
    // Stripped: the debug information stays in the build.
    EXPECT_EQ(ReadAll(Binary).find(".debug_info"), std::string::npos);

    for (const char* Name : {"share/man/man1/quorvane.1", "share/doc/quorvane/README.md",
                             "share/doc/quorvane/SYSOP.md", "share/doc/quorvane/WALL.md", "share/doc/quorvane/MONITOR.md",
                             "share/doc/quorvane/NETWORK.md",
                             "share/doc/quorvane/LICENSE", "share/quorvane/door/door.cfg", "share/quorvane/door/DOOR.SYS",
                             "share/quorvane/door/qvane.cfg", "share/quorvane/door/title.ans",
                             "share/quorvane/door/title.asc", "share/quorvane/telnet.cfg"})
      EXPECT_TRUE(std::filesystem::exists(Root + "/" + Name)) << Name;
    // What names an installed path names it under this prefix, and only so.
    for (const char* Name : {"share/man/man1/quorvane.1", "share/doc/quorvane/examples/quorvane.socket",
                             "share/doc/quorvane/examples/quorvane@.service", "share/doc/quorvane/examples/inetd.conf",
                             "share/quorvane/telnet.cfg"}) {
      const std::string Text = ReadAll(Root + "/" + Name);
      EXPECT_FALSE(Text.empty()) << Name;
      if (!Prefix.empty()) {
        EXPECT_EQ(Text.find("/usr/local"), std::string::npos) << Name;
      }
    }
    EXPECT_NE(ReadAll(Root + "/share/doc/quorvane/examples/quorvane@.service")
                  .find("ExecStart=" + Installed + "/bin/quorvane " + Installed + "/share/quorvane/telnet.cfg"),
              std::string::npos);
    EXPECT_NE(ReadAll(Root + "/share/quorvane/telnet.cfg").find("\n" + Installed + "/share/quorvane/door\n"),
              std::string::npos);
    EXPECT_NE(ReadAll(Root + "/share/man/man1/quorvane.1").find(Installed + "/share/doc/quorvane/"),
              std::string::npos);

    const std::set<std::string> Before = FilesUnder(Dest.Path);
    EXPECT_NE(Make("uninstall", Dest.Path, Prefix, Status).find("removed " + Root + "/bin/quorvane\n"), std::string::npos);
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(FilesUnder(Dest.Path), std::set<std::string>{"var/wall/Wall.dat"});
    EXPECT_GT(Before.size(), 15u);
    for (const char* Gone : {"share/doc/quorvane", "share/quorvane"})
      EXPECT_FALSE(std::filesystem::exists(Root + "/" + Gone)) << Gone;
    EXPECT_EQ(Dest.Read("var/wall/Wall.dat"), "kept\r\n");
  }
}

TEST(Install, MakeInstallDebugKeepsTheDebugInformation) {
  TempDir Dest;
  int Status = 0;
  const std::string Log = Make("install-debug", Dest.Path, "", Status);
  ASSERT_EQ(Status, 0) << Log;
  EXPECT_NE(ReadAll(Dest / "usr/local/bin/quorvane").find(".debug_info"), std::string::npos);
}

TEST(Install, ManualPageRendersWithoutWarningsAndNamesEverySetting) {
  int Status = 0;
  const std::string Warnings =
      Shell("MANWIDTH=80 man --warnings -E UTF-8 -l " + Quote(ManPage) + " 2>&1 >/dev/null", Status);
  EXPECT_EQ(Status, 0);
  EXPECT_EQ(Warnings, "");
  const std::string Page = Shell("MANWIDTH=80 man -E UTF-8 -l " + Quote(ManPage) + " 2>/dev/null", Status);
  for (const char* Section : {"SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "VISIT LOG", "EXIT STATUS", "SIGNALS",
                              "EXAMPLES"})
    EXPECT_NE(Page.find(std::string("\n") + Section + "\n"), std::string::npos) << Section;

  // Every setting and option of --help is in the page, and --help sends the reader there.
  const std::string Help = Shell(Quote(QUORVANE_BINARY) + " -h", Status);
  EXPECT_EQ(Status, 0);
  EXPECT_NE(Help.find("quorvane(1)"), std::string::npos) << Help;
  const std::regex Word(R"((QUORVANE_[A-Z0-9_]+|--[a-z]+|\birq=|\btelnet\b|\butf8\b))");
  std::set<std::string> Named;
  for (auto It = std::sregex_iterator(Help.begin(), Help.end(), Word); It != std::sregex_iterator(); ++It)
    Named.insert(It->str());
  EXPECT_GE(Named.size(), 8u);
  for (const std::string& Name : Named) EXPECT_NE(Page.find(Name), std::string::npos) << Name;
}

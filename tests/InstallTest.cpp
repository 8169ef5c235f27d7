// SPDX-License-Identifier: MIT
// What a sysop installs: `make install` puts the binary, the manual page and the docs
// with the demo door directory under PREFIX (and DESTDIR), and the manual page renders
// cleanly and names every setting --help names.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {
// Runs Command with sh; its standard output, and its exit status in Status.
std::string Shell(const std::string& Command, int& Status) {
  std::string Out;
  std::FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    Status = -1;
    return Out;
  }
  char Buffer[4096];
  for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, N);
  const int Raw = pclose(Pipe);
  Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Out;
}

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

const std::string ManPage = std::string(QUORVANE_SOURCE_DIR) + "/docs/quorvane.1";
}  // namespace

TEST(Install, MakeInstallPutsEachKindOfFileUnderPrefixAndDestdir) {
  TempDir Dest;
  // The build tree these tests belong to, so the binary installed is the one tested.
  const std::string Build = std::filesystem::path(QUORVANE_BINARY).parent_path();
  for (const std::string Prefix : {"", "/opt/quorvane"}) {
    SCOPED_TRACE(Prefix.empty() ? "default prefix" : Prefix);
    const std::string Root = Dest.Path + (Prefix.empty() ? "/usr/local" : Prefix);
    int Status = 0;
    const std::string Log =
        Shell("make -s -C " + Quote(QUORVANE_SOURCE_DIR) + " install BUILD=" + Quote(Build) +
                " DESTDIR=" + Quote(Dest.Path) + (Prefix.empty() ? "" : " PREFIX=" + Prefix) + " 2>&1",
            Status);
    ASSERT_EQ(Status, 0) << Log;

    const std::string Binary = Root + "/bin/quorvane";
    struct stat St{};
    ASSERT_EQ(stat(Binary.c_str(), &St), 0) << Log;
    EXPECT_TRUE(St.st_mode & S_IXOTH);
    EXPECT_EQ(Shell(Quote(Binary) + " --version", Status), "Quorvane 6.0\n");
    EXPECT_EQ(Status, 0);

    EXPECT_TRUE(std::filesystem::exists(Root + "/share/man/man1/quorvane.1"));
    const std::string Doc = Root + "/share/doc/quorvane/";
    for (const char* Name : {"README.md", "SYSOP.md", "WALL.md", "MONITOR.md", "NETWORK.md", "demo/door.cfg", "demo/DOOR.SYS",
                             "demo/qvane.cfg", "demo/title.ans", "demo/title.asc", "examples/quorvane.socket",
                             "examples/quorvane@.service", "examples/inetd.conf"})
      EXPECT_TRUE(std::filesystem::exists(Doc + Name)) << Name;
  }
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

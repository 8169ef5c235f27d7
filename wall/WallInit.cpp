// SPDX-License-Identifier: MIT
#include "wall/WallInit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos/Process.h"

namespace fs = std::filesystem;

// Lines 1-4 are numbers, after which the door passes over the rest of the line; lines 5
// and 6 are names taken whole, so they are explained below them, where the door reads
// no further.
const std::string_view InitSettings =
    "9 TextColor: colour of an entry's five lines (PC colours 0-15; 9 light blue)\r\n"
    "11 SignatureColor: colour of an entry's signature (11 light cyan)\r\n"
    "13 RuleColor: colour of the rules between entries (13 light magenta)\r\n"
    "0 MinSecurity: lowest security level that may use the wall\r\n"
    "title.ans\r\n"
    "title.asc\r\n"
    "\r\n"
    "The door reads the six lines above and nothing below them. Lines 1-4: a number,\r\n"
    "then anything after a blank. Line 5: the title screen for a caller whose terminal\r\n"
    "answers ANSI; line 6: the title screen for any other caller (a file name of at\r\n"
    "most 12 characters, alone on its line, in this directory).\r\n"
    "Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,\r\n"
    "8 dark grey, 9 light blue, 10 light green, 11 light cyan, 12 light red,\r\n"
    "13 light magenta, 14 yellow, 15 white.\r\n";

namespace {
constexpr const char* Usage = "usage: quorvane --init DIR\n";

struct InitFile {
  const char* Name;
  std::string_view Text;
};

// The name of an entry of Dir that is Name in any case: the door finds its files so,
// and a second spelling beside the sysop's file would win as the newer one.
std::string ExistingSpelling(const fs::path& Dir, const std::string& Name) {
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(Dir, Error)) {
    const std::string Other = Entry.path().filename().string();
    if (Other.size() == Name.size() && strncasecmp(Other.c_str(), Name.c_str(), Name.size()) == 0) return Other;
  }
  return {};
}

// Creates Path with Text, never replacing a file: "x" fails when Path exists. A file
// that cannot be written whole is removed, so a second run makes it again.
bool CreateNew(const fs::path& Path, std::string_view Text, std::string& Why) {
  std::FILE* File = std::fopen(Path.c_str(), "wbx");
  if (File == nullptr) {
    Why = std::strerror(errno);
    return false;
  }
  const bool Written = Text.empty() || std::fwrite(Text.data(), 1, Text.size(), File) == Text.size();
  const int WriteErrno = errno;
  if (std::fclose(File) != 0 || !Written) {
    Why = std::strerror(Written ? errno : WriteErrno);
    fs::remove(Path);
    return false;
  }
  return true;
}

// The installed door configuration whose caller is the sample DOOR.SYS, beside the
// binary's prefix; a name to replace where this binary is not installed.
std::string TrialConfiguration(const std::string& Program) {
  const fs::path Installed = fs::path(Program).parent_path().parent_path() / "share/quorvane/telnet.cfg";
  std::error_code Error;
  return fs::is_regular_file(Installed, Error) ? Installed.string() : std::string("/path/to/DOOR.CFG");
}

void PrintSetUps(const std::string& Program, const std::string& Dir) {
  const std::string Door = Program + " --dir " + Dir;
  std::printf(
      "\nStart the door from the BBS with the line for your package (each node's caller\n"
      "comes from the drop file; quorvane(1) and SYSOP.md explain each line):\n\n"
      "  Synchronet, external program, native, standard I/O:\n"
      "    %s --drop %%f --line stdio\n\n"
      "  ENiGMA 1/2, menu entry of module abracadabra with io: socket:\n"
      "    cmd: %s\n"
      "    args: [ \"--dir\", \"%s\", \"--drop\", \"{dropFilePath}\",\n"
      "            \"--line\", \"connect:127.0.0.1:{srvPort}\" ]\n\n"
      "  Mystic, DOOR32.SYS with the caller's socket (Mystic writes several drop files):\n"
      "    %s --drop %%Pdoor32.sys --line fd:%%H,telnet\n\n"
      "  Maximus NG, DOOR32.SYS in the node's directory:\n"
      "    %s --drop NODE-DIRECTORY\n\n"
      "  WWIV 5, DOOR32.SYS with the caller's socket:\n"
      "    %s --drop %%E --line fd:%%H,telnet\n\n"
      "  Magicka, a script that doors.ini names (it gets the node and the socket):\n"
      "    #!/bin/sh\n"
      "    exec %s --drop /path/to/magicka/node$1/door32.sys --line fd:$2,telnet\n\n"
      "  Trying it out alone, a telnet caller on 127.0.0.1:2323 (then telnet 127.0.0.1 2323):\n"
      "    %s --line tcp:127.0.0.1:2323 %s\n",
      Door.c_str(), Program.c_str(), Dir.c_str(), Door.c_str(), Door.c_str(), Door.c_str(), Door.c_str(),
      Door.c_str(), TrialConfiguration(Program).c_str());
}
}  // namespace

int InitMain(const std::vector<std::string>& Args) {
  if (Args.size() != 1 || Args[0].empty() || Args[0].starts_with("-")) {
    std::fputs(Args.empty() ? "quorvane: --init needs the directory to make\n" : "quorvane: --init takes one directory\n",
               stderr);
    std::fputs(Usage, stderr);
    return 2;
  }
  std::error_code Error;
  const fs::path Dir = fs::absolute(Args[0], Error).lexically_normal();
  if (!Error) fs::create_directories(Dir, Error);
  if (Error || !fs::is_directory(Dir)) {
    std::fprintf(stderr, "quorvane: cannot make the directory %s: %s\n", Args[0].c_str(),
                 Error ? Error.message().c_str() : "a file of that name is in the way");
    return 1;
  }
  // The path as the BBS will be given it, without the trailing slash of "dir/.".
  std::string DirText = Dir.string();
  while (DirText.size() > 1 && DirText.back() == '/') DirText.pop_back();

  const InitFile Files[] = {
      {"qvane.cfg", InitSettings},
      {"title.ans", InitAnsiTitle},
      {"title.asc", InitPlainTitle},
      {"Wall.dat", {}},
  };
  std::string Made, Kept;
  int Code = 0;
  for (const InitFile& F : Files) {
    if (const std::string There = ExistingSpelling(Dir, F.Name); !There.empty()) {
      Kept += " " + There;
      continue;
    }
    std::string Why;
    if (CreateNew(Dir / F.Name, F.Text, Why)) {
      Made += std::string(" ") + F.Name;
    } else {
      std::fprintf(stderr, "quorvane: cannot make %s/%s: %s\n", DirText.c_str(), F.Name, Why.c_str());
      Code = 1;
    }
  }
  if (!Made.empty()) std::printf("Made in %s:%s\n", DirText.c_str(), Made.c_str());
  if (!Kept.empty()) std::printf("Kept as they are in %s:%s\n", DirText.c_str(), Kept.c_str());
  if (Code != 0) return Code;
  PrintSetUps(ProgramPath(), DirText);
  return 0;
}

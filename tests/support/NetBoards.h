// Boards of a shared wall on this machine, each a door folder with its qvane.net, an
// inbound and an outbound: `quorvane --net` and `--wall` run on them as a sysop runs
// them, and a mailer between them, either the real binkd or a stand-in that moves the
// files a flow file lists as binkd does. Header only.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

struct ToolResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// build/quorvane with Args, run from Cwd; standard output and error collected apart.
inline ToolResult RunQuorvane(const std::string& Cwd, const std::vector<std::string>& Args,
                              const std::string& Env = "") {
  std::string Command = "cd '" + Cwd + "' && " + Env + " '" + QUORVANE_BINARY + "'";
  for (const std::string& A : Args) Command += " '" + A + "'";
  const std::string ErrFile = Cwd + "/.tool.err";
  Command += " 2>'" + ErrFile + "'";
  ToolResult R;
  std::FILE* Pipe = popen(Command.c_str(), "r");
  char Buffer[4096];
  for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) R.Out.append(Buffer, N);
  const int Raw = pclose(Pipe);
  R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  std::ifstream Err(ErrFile, std::ios::binary);
  R.Err.assign(std::istreambuf_iterator<char>(Err), {});
  std::filesystem::remove(ErrFile);
  return R;
}

struct NetBoard {
  std::string Dir;   // the door's folder
  std::string Address;
  std::string Name;
  std::string Flow;  // the base name of its flow files in another board's outbound (NNNNnnnn)

  std::string In() const { return Dir + "/in"; }
  std::string Out() const { return Dir + "/out"; }
  std::string Read(const std::string& File) const {
    std::ifstream S(Dir + "/" + File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(S), {});
  }
  void Write(const std::string& File, const std::string& Bytes) const {
    std::ofstream(Dir + "/" + File, std::ios::binary) << Bytes;
  }
  ToolResult Net() const { return RunQuorvane(Dir, {"--net"}); }
  ToolResult Wall(const std::vector<std::string>& More = {}) const {
    std::vector<std::string> Args = {"--wall"};
    Args.insert(Args.end(), More.begin(), More.end());
    return RunQuorvane(Dir, Args);
  }
  // The names of the regular files in a folder of the board, sorted.
  std::vector<std::string> Files(const std::string& Sub) const {
    std::vector<std::string> Names;
    std::error_code Ec;
    for (const auto& E : std::filesystem::directory_iterator(Dir + "/" + Sub, Ec))
      if (E.is_regular_file()) Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  }
};

// "21:1/100" to "00010064", the name binkley-style flow files for it share.
inline std::string FlowBase(const std::string& Address) {
  const std::size_t Colon = Address.find(':'), Slash = Address.find('/');
  char Hex[16];
  std::snprintf(Hex, sizeof Hex, "%04x%04x", std::stoi(Address.substr(Colon + 1, Slash - Colon - 1)),
                std::stoi(Address.substr(Slash + 1)));
  return Hex;
}

// A board in Root/Folder; Links are "address [words]" as qvane.net has them.
inline NetBoard MakeBoard(const std::string& Root, const std::string& Folder, const std::string& Address,
                          const std::string& Name, const std::vector<std::string>& Links) {
  NetBoard B{Root + "/" + Folder, Address, Name, FlowBase(Address)};
  std::filesystem::create_directories(B.In());
  std::filesystem::create_directories(B.Out());
  std::string Net = "# " + Name + "\naddress = " + Address + "\nname = " + Name + "\noutbound = out\ninbound = in\n";
  for (const std::string& L : Links) Net += "link = " + L + "\n";
  B.Write("qvane.net", Net);
  return B;
}

// What binkd does for a session from From to To: every file listed in From's flow files
// for To goes into To's inbound, "^" ones deleted from the sender, then the flow file goes.
// Returns the number of files moved.
inline int Deliver(const NetBoard& From, const NetBoard& To) {
  int Moved = 0;
  for (const char* Ext : {".flo", ".clo", ".hlo"}) {
    const std::string Flow = From.Out() + "/" + To.Flow + Ext;
    std::ifstream List(Flow);
    if (!List) continue;
    for (std::string Line; std::getline(List, Line);) {
      if (Line.empty()) continue;
      const bool Kill = Line[0] == '^';
      const std::string Path = Kill ? Line.substr(1) : Line;
      const std::string Target = To.In() + "/" + std::filesystem::path(Path).filename().string();
      std::filesystem::copy_file(Path, Target, std::filesystem::copy_options::overwrite_existing);
      if (Kill) std::filesystem::remove(Path);
      ++Moved;
    }
    std::filesystem::remove(Flow);
  }
  return Moved;
}

// A caller's entry as a visit saves it: the door run in local mode would append these
// six lines under the lock; here they are added to Wall.dat beside it for --net to find.
inline std::string EntryBytes(const std::string& Text, const std::string& Name) {
  return Text + "\r\n\r\n\r\n\r\n\r\n" + Name + "\r\n";
}

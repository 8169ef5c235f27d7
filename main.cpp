// SPDX-License-Identifier: MIT
// Quorvane: a graffiti wall door for BBS systems.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/Host.h"
#include "platform/linux/lines/LineSetting.h"
#include "platform/linux/console/MonitorClient.h"
#include "platform/linux/PollLoop.h"
#include "platform/pc/Clock.h"
#include "wall/NetTool.h"
#include "wall/Wall.h"
#include "wall/WallInit.h"
#include "wall/WallTool.h"

namespace {
// The terminal a BBS starts the door on may hang up at once; its SIGHUP waits until the
// door can tell whose hang-up it is, from before main on.
void HangUpsHeld(bool Held) {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGHUP);
  sigprocmask(Held ? SIG_BLOCK : SIG_UNBLOCK, &Set, nullptr);
}
[[gnu::constructor]] void HoldHangUps() { HangUpsHeld(true); }

using Args = std::vector<std::string>;

int Help(const Args&);
int Version(const Args&);
int Attach(const Args& Rest);
int Wall(const Args& Rest) {
  // The wait for the wall's lock is measured on this clock.
  SetClockBackend(RealClockBackend());
  return WallTool(Rest);
}
int Net(const Args& Rest) {
  SetClockBackend(RealClockBackend());
  return NetMain(Rest);
}

// One row per option. A tool runs instead of the door, with the arguments after it (it
// must come first); a door setting takes one value ("--dir DIR" or "--dir=DIR") and the
// door runs with it. Usage is the tool's whole synopsis, or the setting with its value;
// Help the lines of --help, one per '\n'; Check, where a setting has one, says what is
// wrong with a value (empty when nothing is).
struct Option {
  const char* Name;
  const char* Alias;  // another spelling, or nullptr
  const char* Usage;
  const char* Help;
  int (*Tool)(const Args& Rest);
  std::string DoorLaunch::*Setting;
  std::string (*Check)(const std::string& Value) = nullptr;
};

std::string CheckLine(const std::string& Value) { return ParseLineSetting(Value, 1).Error; }

const Option Options[] = {
    {"--dir", nullptr, "--dir DIR",
     "the door's own folder (qvane.cfg, the title screens, Wall.dat):\n"
     "the door works there once it has read the files its command line\n"
     "names (default: the current directory)",
     nullptr, &DoorLaunch::Dir},
    {"--drop", nullptr, "--drop PATH",
     "the drop file, or the directory holding it, in place of DOORCFG;\n"
     "its kind comes from its name in any case: DOOR.SYS, DOOR32.SYS,\n"
     "DORINFO1.DEF (or DORINFOn.DEF), CALLINFO.BBS, SFDOORS.DAT,\n"
     "CHAIN.TXT, TRIBBS.SYS, PCBOARD.SYS; the node comes from it",
     nullptr, &DoorLaunch::Drop},
    {"--line", nullptr, "--line LINE",
     "the caller's line, as QUORVANE_COM1 names one, whatever port the\n"
     "drop file names; a drop file that says the caller is local (COM0\n"
     "in DOOR.SYS, comm type 0 in DOOR32.SYS) is then a caller on that\n"
     "line",
     nullptr, &DoorLaunch::Line, CheckLine},
    {"--wall", nullptr, "--wall [DIR] [--remove N | --html]",
     "list the entries of DIR's Wall.dat (default: the current\n"
     "directory), newest first; --remove N removes entry N of that list;\n"
     "--html writes the wall as a web page on standard output",
     Wall, nullptr},
    {"--net", nullptr, "--net [DIR]",
     "exchange DIR's wall with the boards its qvane.net names, through\n"
     "the mailer's inbound and outbound",
     Net, nullptr},
    {"--init", nullptr, "--init DIR",
     "make a door folder DIR (qvane.cfg, the title screens, an empty\n"
     "wall; nothing is overwritten) and print the lines that start the\n"
     "door on it from each BBS package",
     InitMain, nullptr},
    {"--attach", nullptr, "--attach [SOCKET | [DIRECTORY] [NODE | --pid PID]]",
     "watch and help a caller of a door that runs without a terminal:\n"
     "its console socket, or one of a directory of them (default: the\n"
     "doors of this user), listed by node, process id, caller and door\n"
     "folder; NODE or --pid PID picks one; Ctrl-] detaches",
     Attach, nullptr},
    {"--help", "-h", "-h | --help", "this text", Help, nullptr},
    {"--version", nullptr, "--version", "the program's name and version", Version, nullptr},
};

// The door's own parameters, after its settings.
const char* const DoorParameters = " [DOORCFG] [/L | IRQ]";
const char* const DoorParametersHelp =
    "  DOORCFG      the door configuration file (BBS type, drop-file directory,\n"
    "               two free lines, locked port rate)\n"
    "  /L           log a caller on at the local keyboard instead of reading a\n"
    "               drop file\n"
    "  IRQ          interrupt line 0..15 of the serial port instead of its\n"
    "               standard one\n";

const char* const SettingsHelp =
    "Platform settings:\n"
    "  QUORVANE_COM1 .. QUORVANE_COM4   the caller line behind each COM port:\n"
    "      /dev/ttyS0 (any serial device path; default /dev/ttyS0 .. /dev/ttyS3)\n"
    "      stdio            the caller on standard input and output\n"
    "      fd:N             an inherited socket or terminal descriptor\n"
    "      tcp:HOST:PORT    listen and take one caller, speaking telnet\n"
    "      connect:HOST:PORT  connect to a BBS waiting on a socket\n"
    "    options, appended with commas: telnet, utf8, cp437, irq=N\n"
    "  QUORVANE_CONSOLE   the console of a door without a terminal, served to monitors:\n"
    "      (not set)        node<N>-<PID>.sock (the node, the door's process id) in\n"
    "                       $RUNTIME_DIRECTORY under systemd, else in\n"
    "                       $XDG_RUNTIME_DIR/quorvane, or /tmp/quorvane-<uid>\n"
    "      unix:PATH        that socket (%N the node number, %P the process id)\n"
    "      none             no socket; never draw on the terminal or read its keys\n"
    "  QUORVANE_LOG=FILE | syslog   one line per visit: who, how long, how it ended\n"
    "  COMSPEC (or SHELL)      the shell for the sysop's drop to DOS\n"
    "\n"
    "The manual page quorvane(1) has the details: man quorvane\n";

std::string UsageLines() {
  std::string Door = "quorvane";
  for (const Option& O : Options)
    if (O.Setting != nullptr) Door += std::string(" [") + O.Usage + "]";
  std::string Text = "Usage: " + Door + DoorParameters + "\n";
  for (const Option& O : Options)
    if (O.Tool != nullptr) Text += std::string("       quorvane ") + O.Usage + "\n";
  return Text;
}

// Usage on standard error, exit code 2: the command line was not understood.
int UsageError(const std::string& Why) {
  std::fprintf(stderr, "quorvane: %s\n%s(quorvane --help tells more)\n", Why.c_str(), UsageLines().c_str());
  return 2;
}

constexpr std::size_t HelpColumn = 15;

int Help(const Args&) {
  std::string Text = UsageLines() + "\n" + DoorParametersHelp;
  for (const Option& O : Options) {
    // A name longer than its column has its text on the lines below.
    std::string Name = std::string("  ") + (O.Setting != nullptr ? O.Usage : O.Name);
    std::string Help = O.Help;
    bool First = true;
    for (std::size_t At = 0; At <= Help.size();) {
      std::size_t End = Help.find('\n', At);
      if (End == std::string::npos) End = Help.size();
      if (First && Name.size() < HelpColumn) {
        Text += Name + std::string(HelpColumn - Name.size(), ' ');
      } else {
        if (First) Text += Name + "\n";
        Text += std::string(HelpColumn, ' ');
      }
      Text += Help.substr(At, End - At) + "\n";
      First = false;
      At = End + 1;
    }
  }
  Text += std::string("\n") + SettingsHelp;
  std::fputs(Text.c_str(), stdout);
  return 0;
}

int Version(const Args&) {
  std::printf("Quorvane %s\n", QUORVANE_VERSION);
  return 0;
}

bool AllDigits(const std::string& Word) {
  return !Word.empty() && Word.size() <= 9 && Word.find_first_not_of("0123456789") == std::string::npos;
}

int Attach(const Args& Rest) {
  AttachChoice Choice;
  for (std::size_t I = 0; I < Rest.size(); ++I) {
    const std::string& Word = Rest[I];
    if (Word == "--pid") {
      if (I + 1 >= Rest.size() || !AllDigits(Rest[I + 1])) return UsageError("--attach --pid takes a process id");
      Choice.Pid = std::atol(Rest[++I].c_str());
    } else if (AllDigits(Word) && Choice.Node < 0 && access(Word.c_str(), F_OK) != 0) {
      Choice.Node = std::atoi(Word.c_str());  // a node number, unless a file of that name is here
    } else if (Choice.Path.empty() && Choice.Node < 0 && !Word.starts_with("-")) {
      Choice.Path = Word;
    } else {
      return UsageError("--attach takes a socket, or a directory and a node or --pid PID: '" + Word + "' is one too many");
    }
  }
  if (Choice.Node >= 0 && Choice.Pid >= 0) return UsageError("--attach takes a node or --pid PID, not both");
  return MonitorAttach(Choice);
}

const Option* FindOption(const std::string& Name) {
  for (const Option& O : Options)
    if (Name == O.Name || (O.Alias != nullptr && Name == O.Alias)) return &O;
  return nullptr;
}

// An option is a word that starts with "--", or with "-" before the door's first
// parameter: after it, "-1" is an IRQ as the door's parameters have it.
bool IsOption(const std::string& Word, bool AfterParameter) {
  if (Word.starts_with("--")) return true;
  return !AfterParameter && Word.size() > 1 && Word[0] == '-';
}
}  // namespace

int main(int Argc, char** Argv) {
  const Args Words(Argv + 1, Argv + Argc);
  DoorLaunch Launch;
  Args Params;
  for (std::size_t I = 0; I < Words.size(); ++I) {
    const std::string& Word = Words[I];
    if (Word == "--") {
      Params.insert(Params.end(), Words.begin() + static_cast<std::ptrdiff_t>(I) + 1, Words.end());
      break;
    }
    if (!IsOption(Word, !Params.empty())) {
      Params.push_back(Word);
      continue;
    }
    const std::size_t Equals = Word.find('=');
    const std::string Name = Word.substr(0, Equals);
    const Option* O = FindOption(Name);
    if (O == nullptr) return UsageError("unknown option '" + Word + "'");
    if (O->Tool != nullptr) {
      if (I != 0 || Equals != std::string::npos) return UsageError(std::string(O->Name) + " comes first, before any other word");
      HangUpsHeld(false);  // the tools end on a hang-up as any program does
      return O->Tool(Args(Words.begin() + 1, Words.end()));
    }
    if (Equals != std::string::npos) {
      Launch.*O->Setting = Word.substr(Equals + 1);
    } else if (I + 1 < Words.size()) {
      Launch.*O->Setting = Words[++I];
    } else {
      return UsageError(std::string(O->Usage) + ": the value is missing");
    }
    const std::string& Value = Launch.*O->Setting;
    if (Value.empty()) return UsageError(std::string(O->Usage) + ": the value is empty");
    if (O->Check != nullptr)
      if (const std::string Why = O->Check(Value); !Why.empty()) return UsageError(Name + " " + Value + ": " + Why);
  }
  if (!Launch.Drop.empty() && !Params.empty())
    return UsageError("--drop takes the place of DOORCFG, /L and IRQ: '" + Params[0] + "' is one too many");
  return HostRun(Params, Launch, WallMain);
}

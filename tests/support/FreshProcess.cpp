// SPDX-License-Identifier: MIT
// Every test starts with the door's process-wide records as a new process has them, so
// that the whole suite passes in one process in any order: what one test leaves (an
// end already reached, a wall loaded, keys unread, events scheduled, the directory it
// worked in) must not decide another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/machine/Multitasker.h"
#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/startup/Startup.h"
#include "door/sysop/Chat.h"
#include "door/sysop/Status.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/line/CallerLine.h"
#include "platform/linux/lines/FdLine.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/IoPorts.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Video.h"
#include "platform/pc/Keyboard.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "wall/Wall.h"
#include "wall/WallStore.h"

extern char** environ;

namespace {
std::map<std::string, std::string> EnvironmentNow(bool WithoutTheDoors = false) {
  std::map<std::string, std::string> Variables;
  for (char** Entry = environ; *Entry != nullptr; ++Entry) {
    const char* Equals = std::strchr(*Entry, '=');
    if (Equals == nullptr) continue;
    std::string Name(*Entry, static_cast<std::size_t>(Equals - *Entry));
    if (!WithoutTheDoors || Name.rfind("QUORVANE_", 0) != 0) Variables.emplace(std::move(Name), Equals + 1);
  }
  return Variables;
}

class FreshProcess : public ::testing::EmptyTestEventListener {
 public:
  FreshProcess() : Start(std::filesystem::current_path()), Environment(EnvironmentNow(true)) {}

  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code Ignored;
    std::filesystem::current_path(Start, Ignored);
    // The environment the suite started with, less the door's own settings (a sysop's
    // QUORVANE_COM1 is no test's line): what a test named in QUORVANE_COM1, or an
    // XDG_RUNTIME_DIR it took away, decides nothing after it.
    for (const auto& [Name, Value] : EnvironmentNow())
      if (Environment.find(Name) == Environment.end()) unsetenv(Name.c_str());
    for (const auto& [Name, Value] : Environment) setenv(Name.c_str(), Value.c_str(), 1);
    ProcessReset();
    StartupReset();
    DoorInfo = {};
    MultitaskerKind = 0;
    ScreenReset();
    StatusReset();
    InChat = false;
    PendingEscape = Str255();
    SavedRow = SavedColumn = 1;
    Visit = {};
    WallStoreReset();
    WallSettings = {};
    FirstShown = 0;
    // The lines still attached to the UARTs belong to tests that are gone (often
    // objects on their stack): the UARTs forget them before anything is sent or told
    // to a line. Then a port a test left open, the settings of the lines they named,
    // and the machine as at power-on.
    ComHardwareReset();
    ComReset();
    CallerLinesReset();
    CallerLinesHangUpReset();
    PortLogStop();
    PortLogClear();
    ServiceReset();
    PortBusReset();
    PicReset();
    ComHardwareReset();
    CpuReset();
    VideoReset();
    ConsoleReset();
    KeyboardReset();
    FakeClockReset();
    FakeClockInstall();
  }

 private:
  std::filesystem::path Start;
  std::map<std::string, std::string> Environment;
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcess);
  return true;
}();
}  // namespace

// SPDX-License-Identifier: MIT
// Every test starts with the door's process-wide records as a new process has them, so
// that the whole suite passes in one process in any order: what one test leaves (an
// end already reached, a wall loaded, keys unread, events scheduled, the directory it
// worked in) must not decide another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "door/machine/Multitasker.h"
#include "door/machine/Screen.h"
#include "door/serial/Com.h"
#include "door/startup/DoorInfo.h"
#include "door/sysop/Status.h"
#include "door/terminal/Emulator.h"
#include "platform/dos/Console.h"
#include "platform/dos/Process.h"
#include "platform/dos/Visit.h"
#include "platform/pc/ComHardware.h"
#include "platform/pc/Keyboard.h"
#include "support/FakeClock.h"
#include "support/MemoryLine.h"
#include "wall/Wall.h"
#include "wall/WallStore.h"

namespace {
class FreshProcess : public ::testing::EmptyTestEventListener {
 public:
  FreshProcess() : Start(std::filesystem::current_path()) {}

  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code Ignored;
    std::filesystem::current_path(Start, Ignored);
    ProcessReset();
    DoorInfo = {};
    MultitaskerKind = 0;
    SnowCheck = 0;
    StartHour = StartMinute = StartSecond = 0;
    PendingEscape = Str255();
    SavedRow = SavedColumn = 1;
    TextAttr = 7;
    Visit = {};
    WallStoreReset();
    WallSettings = {};
    FirstShown = 0;
    KeyboardClear();
    // A port a test left open, and lines of tests that are gone.
    ComClose();
    for (int Port = 1; Port <= 4; ++Port) DetachCallerLine(Port);
    PortLogStop();
    PortLogClear();
    FakeClockReset();
    FakeClockInstall();
  }

 private:
  std::filesystem::path Start;
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcess);
  return true;
}();
}  // namespace

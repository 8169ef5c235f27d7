// SPDX-License-Identifier: MIT
#include "door/startup/StartupMessage.h"

#include <string>

#include "platform/dos/Console.h"
#include "platform/dos/Process.h"

// Writes start-up lines to the local console; a failure goes through the same notice layout before
// it ends the program.
void StartupNotice(std::string_view Text) {
  ConsoleWrite(StartupMark);
  ConsoleWrite(Text);
  ConsoleWrite("\r\n");
}

void StartupFail(std::string_view Text) {
  ConsoleWrite("\a\a");
  StartupNotice(Text);
  // Must come before Halt, which does not come back.
  DeferStandardError(std::string(Text));
  Halt(0, EndReason::StartupError, std::string(Text));
}

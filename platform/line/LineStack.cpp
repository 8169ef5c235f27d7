// SPDX-License-Identifier: MIT
#include "platform/line/LineFilter.h"

CallerLine StackLineFilters(const CallerLine& Base, bool Telnet, Utf8Choice Utf8) {
  CallerLine Line = Base;
  if (Telnet) Line = TelnetLineWrap(Line);
  if (Utf8 == Utf8Choice::Always) Line = Utf8LineWrap(Line);
  if (Utf8 == Utf8Choice::ByTerminalType && Telnet)
    Line = Utf8ByTerminalTypeWrap(Line);
  else if (Utf8 != Utf8Choice::Always)
    Line = Cp437LineWrap(Line);
  return FlowLineWrap(EnterLineWrap(Line));
}

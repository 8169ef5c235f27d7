#include "door/machine/Multitasker.h"

#include "platform/pc/Cpu.h"

int16_t MultitaskerKind = 0;

namespace {
constexpr int16_t KindCount = 5;

bool NonePresent() { return false; }

// DESQview accepts the set-date call with the invalid date "DESQ".
bool DesqViewPresent() {
  Regs.AX = 0x2B01;
  Regs.CX = 0x4445;
  Regs.DX = 0x5351;
  SoftwareInterrupt(0x21);
  return Regs.AL() != 0xFF;
}

// Windows enhanced mode: its major version in AL; 0x00, 0x01, 0x02, 0x80 and 0xFF
// mean not running (or not enhanced mode).
bool WindowsPresent() {
  Regs.AX = 0x1600;
  SoftwareInterrupt(0x2F);
  const uint8_t Major = Regs.AL();
  return Major >= 3 && Major != 0x80 && Major != 0xFF;
}

// OS/2's DOS sessions report version 20.x; 2.0 is 20.00, 2.1 and later 20.10 and up.
void DosVersion(uint8_t& Major, uint8_t& Minor) {
  Regs.AX = 0x3000;
  SoftwareInterrupt(0x21);
  Major = Regs.AL();
  Minor = Regs.AH();
}

bool Os2Release20Present() {
  uint8_t Major = 0, Minor = 0;
  DosVersion(Major, Minor);
  return Major >= 20 && Minor < 10;
}

bool Os2Release21Present() {
  uint8_t Major = 0, Minor = 0;
  DosVersion(Major, Minor);
  return Major >= 20 && Minor >= 10;
}

void ReleaseNothing() {}

void ReleaseDesqView() {
  Regs.AX = 0x101A;  // onto DESQview's stack
  SoftwareInterrupt(0x15);
  Regs.AX = 0x1000;  // give up the rest of the slice
  SoftwareInterrupt(0x15);
  Regs.AX = 0x1025;  // back onto ours
  SoftwareInterrupt(0x15);
}

void ReleaseWindowsSlice() {
  Regs.AX = 0x1680;
  SoftwareInterrupt(0x2F);
}

void ReleaseOs2Idle() {
  const uint16_t SavedDx = Regs.DX;
  Regs.DX = 0;
  Regs.AX = 1;
  EnableInterrupts();
  HaltIdle();  // HLT, 0x35, 0xCA: OS/2's idle request
  Regs.DX = SavedDx;
}

bool (*const DetectTable[KindCount])() = {NonePresent, DesqViewPresent, WindowsPresent, Os2Release20Present,
                                           Os2Release21Present};
void (*const ReleaseTable[KindCount])() = {ReleaseNothing, ReleaseDesqView, ReleaseWindowsSlice,
                                            ReleaseWindowsSlice, ReleaseOs2Idle};
}  // namespace

int16_t DetectMultitasker() {
  for (int16_t Kind = 1; Kind < KindCount; ++Kind)
    if (DetectTable[Kind]()) {
      MultitaskerKind = Kind;
      return Kind;
    }
  return 0;
}

void ReleaseTimeSlice() {
  if (MultitaskerKind >= 0 && MultitaskerKind < KindCount) ReleaseTable[MultitaskerKind]();
}

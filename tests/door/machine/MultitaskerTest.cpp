// SPDX-License-Identifier: MIT
// Multitasker detection against scripted answers of interrupts 0x21, 0x15 and 0x2F,
// and the exact release sequence of every kind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/machine/Multitasker.h"
#include "platform/pc/Cpu.h"

namespace {
// What the scripted machine answers; plain DOS 6.22 unless a test says otherwise.
struct Answers {
  uint8_t SetDateAl = 0xFF;  // DESQview accepts the "DESQ" date: anything but 0xFF
  uint8_t WindowsAl = 0x00;
  uint8_t DosMajor = 6, DosMinor = 22;
} Machine;

struct Call {
  uint8_t Vector;
  uint16_t AX, DX;
  bool InterruptsOn;
  friend bool operator==(const Call&, const Call&) = default;
};
std::vector<Call> Calls;

void Record(uint8_t Vector) { Calls.push_back(Call{Vector, Regs.AX, Regs.DX, InterruptsEnabled()}); }

void ScriptedInt21() {
  Record(0x21);
  if (Regs.AX == 0x2B01 && Regs.CX == 0x4445 && Regs.DX == 0x5351)
    Regs.SetAL(Machine.SetDateAl);
  else if (Regs.AH() == 0x30)
    Regs.AX = static_cast<uint16_t>(Machine.DosMajor | (Machine.DosMinor << 8));
}
void ScriptedInt2F() {
  Record(0x2F);
  if (Regs.AX == 0x1600) Regs.SetAL(Machine.WindowsAl);
}
void ScriptedInt15() { Record(0x15); }
// The halt sequence is entered with interrupts enabled; 0xF4 stands for it in the log.
void ScriptedHalt() { Calls.push_back(Call{0xF4, Regs.AX, Regs.DX, InterruptsEnabled()}); }

// Every test states the whole machine it runs on: answers an earlier test scripted
// would otherwise decide what this one detects.
void ScriptTheMachine(const Answers& Given = {}) {
  Machine = Given;
  Calls.clear();
  SetInterruptVector(0x21, ScriptedInt21);
  SetInterruptVector(0x2F, ScriptedInt2F);
  SetInterruptVector(0x15, ScriptedInt15);
  SetHaltIdleRoutine(ScriptedHalt);
}
}  // namespace

struct DetectCase {
  const char* Name;
  uint8_t SetDateAl, WindowsAl, DosMajor, DosMinor;
  int16_t Kind;
};

void PrintTo(const DetectCase& C, std::ostream* Os) { *Os << C.Name; }

class Detect : public testing::TestWithParam<DetectCase> {};

TEST_P(Detect, FirstEnvironmentThatAnswersWins) {
  const DetectCase& C = GetParam();
  ScriptTheMachine({C.SetDateAl, C.WindowsAl, C.DosMajor, C.DosMinor});
  EXPECT_EQ(DetectMultitasker(), C.Kind);
  EXPECT_EQ(MultitaskerKind, C.Kind);
  if (C.Kind == 1) {
    EXPECT_EQ(Calls.size(), 1u);  // later kinds are not tested
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Detect,
    testing::Values(DetectCase{"DesqView", 0x00, 0x00, 6, 22, 1},
                    DetectCase{"DesqViewBeforeWindows", 0x00, 0x04, 20, 10, 1},
                    DetectCase{"Windows4", 0xFF, 0x04, 6, 22, 2},
                    DetectCase{"Windows3", 0xFF, 0x03, 6, 22, 2},
                    DetectCase{"WindowsAl00", 0xFF, 0x00, 6, 22, 0},
                    DetectCase{"WindowsAl01", 0xFF, 0x01, 6, 22, 0},
                    DetectCase{"WindowsAl02", 0xFF, 0x02, 6, 22, 0},
                    DetectCase{"WindowsAl80", 0xFF, 0x80, 6, 22, 0},
                    DetectCase{"WindowsAlFF", 0xFF, 0xFF, 6, 22, 0},
                    DetectCase{"WindowsBeforeOs2", 0xFF, 0x04, 20, 0, 2},
                    DetectCase{"Os2Version2000", 0xFF, 0x00, 20, 0, 3},
                    DetectCase{"Os2Version2010", 0xFF, 0x00, 20, 10, 4},
                    DetectCase{"Os2Version2030", 0xFF, 0x00, 20, 30, 4},
                    DetectCase{"Dos622", 0xFF, 0x00, 6, 22, 0}),
    [](const testing::TestParamInfo<DetectCase>& Info) { return std::string(Info.param.Name); });

TEST(Multitasker, NothingFoundLeavesTheKindAsItWas) {
  ScriptTheMachine();
  MultitaskerKind = 3;
  EXPECT_EQ(DetectMultitasker(), 0);
  EXPECT_EQ(MultitaskerKind, 3);
}

TEST(Multitasker, PlainPlatformIsPlainDos) {
  EXPECT_EQ(DetectMultitasker(), 0);
  EXPECT_EQ(MultitaskerKind, 0);
}

struct ReleaseCase {
  const char* Name;
  int16_t Kind;
  std::vector<Call> Calls;
};

void PrintTo(const ReleaseCase& C, std::ostream* Os) { *Os << C.Name; }

class Release : public testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, GivesTheSliceBackTheWayTheEnvironmentUnderstands) {
  const ReleaseCase& C = GetParam();
  ScriptTheMachine();
  MultitaskerKind = C.Kind;
  DisableInterrupts();  // the halt sequence must enable them itself
  Regs.DX = 0x7777;
  Regs.AX = 0;
  ReleaseTimeSlice();
  EnableInterrupts();
  // Software interrupts run with the flag cleared, as INT clears it.
  EXPECT_EQ(Calls, C.Calls);
  EXPECT_EQ(Regs.DX, 0x7777);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Release,
    testing::Values(ReleaseCase{"None", 0, {}},
                    ReleaseCase{"DesqView", 1, {{0x15, 0x101A, 0x7777, false}, {0x15, 0x1000, 0x7777, false}, {0x15, 0x1025, 0x7777, false}}},
                    ReleaseCase{"Windows", 2, {{0x2F, 0x1680, 0x7777, false}}},
                    ReleaseCase{"Os2Release20", 3, {{0x2F, 0x1680, 0x7777, false}}},
                    ReleaseCase{"Os2Release21", 4, {{0xF4, 0x0001, 0x0000, true}}}),
    [](const testing::TestParamInfo<ReleaseCase>& Info) { return std::string(Info.param.Name); });

// SPDX-License-Identifier: MIT
// Drop files for tests: a node directory below a temporary directory, files written
// from their lines, and DoorInfo compared field by field.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/startup/DoorInfo.h"
#include "support/TempDir.h"

// Lines joined, each ended with End (CR LF or a lone LF, as BBS packages on Linux write).
inline std::string JoinLines(const std::vector<std::string>& Lines, const std::string& End) {
  std::string Bytes;
  for (const std::string& Line : Lines) Bytes += Line + End;
  return Bytes;
}

// Works in a temporary directory with the drop files in its subdirectory "node1",
// named to the door in lower case with the backslash start-up appends.
class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Enter();
    std::filesystem::create_directory(Dir / "node1");
    DoorInfo = {};
    DoorInfo.DropFilePath = "node1\\";
  }
  void Write(const std::string& Name, const std::string& Bytes) const { Dir.Write("node1/" + Name, Bytes); }
  void WriteLines(const std::string& Name, const std::vector<std::string>& Lines,
                  const std::string& End = "\r\n") const {
    Write(Name, JoinLines(Lines, End));
  }

  TempDir Dir;
};

// Every field of the record, so a field a reader must leave alone is checked too.
inline void ExpectDoorInfo(const DoorInfoRecord& Want) {
  const DoorInfoRecord& Got = DoorInfo;
  EXPECT_EQ(Got.UserName.Str(), Want.UserName.Str());
  EXPECT_EQ(Got.FirstName.Str(), Want.FirstName.Str());
  EXPECT_EQ(Got.DoorTitle.Str(), Want.DoorTitle.Str());
  EXPECT_EQ(Got.UserLocation.Str(), Want.UserLocation.Str());
  EXPECT_EQ(Got.UserPhone.Str(), Want.UserPhone.Str());
  EXPECT_EQ(Got.AnsiEnabled, Want.AnsiEnabled);
  EXPECT_EQ(Got.SecurityLevel, Want.SecurityLevel);
  EXPECT_EQ(Got.BaudRate, Want.BaudRate);
  EXPECT_EQ(Got.MinutesAllowed, Want.MinutesAllowed);
  EXPECT_EQ(Got.ConfigLine3.Str(), Want.ConfigLine3.Str());
  EXPECT_EQ(Got.ConfigLine4.Str(), Want.ConfigLine4.Str());
  EXPECT_EQ(Got.LockedRate, Want.LockedRate);
  EXPECT_EQ(Got.DropFilePath.Str(), Want.DropFilePath.Str());
  EXPECT_EQ(Got.UserAlias.Str(), Want.UserAlias.Str());
  EXPECT_EQ(Got.ErrorCorrecting, Want.ErrorCorrecting);
  EXPECT_EQ(Got.NodeNumber, Want.NodeNumber);
  EXPECT_EQ(Got.NonStdIrq, Want.NonStdIrq);
  EXPECT_EQ(Got.ComPort, Want.ComPort);
}

// The record as a test starts it: the values at program start and the node directory.
inline DoorInfoRecord StartRecord() {
  DoorInfoRecord R;
  R.DropFilePath = "node1\\";
  return R;
}

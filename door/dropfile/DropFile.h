// SPDX-License-Identifier: MIT
// Drop-file import: the readers that fill DoorInfo from the file the BBS wrote.
#pragma once

#include <cstdint>
#include <string>

#include "door/Types.h"

// The rate of a remote caller whose BBS writes none (or says local while the launcher
// names the caller's line): without one the door would serve nobody as if local.
inline constexpr int32_t UnknownRemoteRate = 115200;

// Opens Name as a file of 128-byte records for reading and writing and closes it
// again: false for an empty name, a missing file or one that is read-only.
bool FileExists(const Str255& Name);
// Removes the blanks (0x20 only) around Text.
void TrimBlanks(Str255& Text);

// The file name the next reader opens in DropFilePath instead of its own (DORINFO2.DEF
// for the DORINFO1.DEF reader, say); empty for its own.
void UseDropFileName(const std::string& Name);

void ReadDoorSys();
void ReadPcBoardSys();
void ReadSfDoorsDat();
void ReadDorInfoDef();
void ReadCallInfoBbs();
void ReadTriBbsSys();
void ReadChainTxt();
void ReadDoor32Sys();

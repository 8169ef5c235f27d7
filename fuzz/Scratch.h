// SPDX-License-Identifier: MIT
// What every fuzz target shares: a scratch directory of its own to write the files
// it reads, and ways to undo the door's process-wide records after each input, so
// that nothing grows from one input to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes a fresh directory (in memory where /dev/shm is there) the current directory,
// once per process; it is removed at exit.
void EnterScratch();
// Writes Bytes to Name in the current directory, replacing it.
void WriteScratch(const std::string& Name, std::string_view Bytes);
// Drops the lines the door keeps for standard error at its end (one per failure).
void DiscardDeferredLines();
// Stops the target with a message when Condition does not hold: a crash to the fuzzer.
void Require(bool Condition, const char* What);

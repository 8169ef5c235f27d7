// SPDX-License-Identifier: MIT
// What the visit log tells of a visit besides how it ended. The door fills the record
// in as it learns each fact; the host writes the line once the program has ended.
#pragma once

#include <string>

#include "platform/dos/Process.h"

struct VisitRecord {
  bool CallerKnown = false;  // the drop file or the local logon has been read
  std::string Caller;        // code page 437
  int Node = 0;
  int Port = 0;  // the caller's COM port, 0 for a local visit
  bool Timed = false;  // the start time was stamped
  int Minutes = 0;
  int EntriesAdded = 0;  // confirmed in the entry dialogue
  int EntriesSaved = 0;  // written to the wall
};

extern VisitRecord Visit;

// The log line without its time: key=value fields, texts quoted, code page 437 shown
// as UTF-8. Line names the caller's line ("COM1 tcp:127.0.0.1:2323", "local").
std::string VisitLogLine(const VisitRecord& Record, const ProgramEnd& End, const std::string& Line);

// A line for the visit log from a run that is no visit (the wall's network exchange):
// written at once with its time, as a visit's line is; nothing when there is no log.
void VisitLogNote(const std::string& Line);

// SPDX-License-Identifier: MIT
// The visit log, off unless QUORVANE_LOG names a file (appended to) or "syslog": one
// line per visit, written when the program has ended.
#pragma once

// Opens the log at start, before the door can change directory. A log that cannot be
// opened is reported on standard error, once, and the visit goes on without it.
void VisitLogOpen();
// Writes the line of the visit that has just ended; a failure is reported as above.
void VisitLogWrite();
// Called with a descriptor of the caller's line. When standard error is that line (inetd
// hands the connection over as descriptors 0, 1 and 2), the door's own messages go to
// the visit log from now on, or to the system log without one, and descriptor 2 becomes
// /dev/null so that nothing else reaches the caller there (unless it is the line).
void StandardErrorAwayFrom(int LineFd);

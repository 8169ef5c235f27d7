// SPDX-License-Identifier: MIT
// What must be undone however the process ends: the sysop's terminal given back, a
// monitor socket removed. Each concern registers its clean-up here once; one exit
// handler and one handler of the ending signals run them all, newest first.
#pragma once

// AtExit runs at exit() and may do anything; FromSignal runs in the handler of a signal
// that ends the process and must be async-signal-safe. Each checks for itself whether
// there is anything to undo. Registering the same pair again changes nothing.
void AddEndCleanup(void (*FromSignal)(), void (*AtExit)());

// Catches every signal whose default action ends the process, real-time ones included,
// that has no handler of the door's (SIGINT, SIGTERM and SIGHUP have) and is not
// ignored (SIGPIPE and SIGXFSZ are, so that their causes come back as errors): on each
// the clean-ups run before the process ends as the signal would have ended it. A signal
// the process was started with ignored stays ignored, unless it reports a crash.
void CatchEndingSignals();
// Puts back what each caught signal had before.
void ReleaseEndingSignals();

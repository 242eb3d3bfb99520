#pragma once

// The signal state this program was started with: the dispositions and the
// mask it inherited, noted once before the program changes any of them.
// The launch hands exactly this state to the utility; the interrupt
// clean-up leaves alone every signal the program was started ignoring.
//
// A program starts with each signal either ignored or at its default (a
// handler never survives exec), so the noted state is the set of ignored
// signals and the mask.

#include <signal.h>

namespace start_signals {

// Notes the start state (the first call only; later calls do nothing), then
// sets what the program needs for itself: SIGCHLD at its default, so that
// the utility's end can be awaited; SIGPIPE and SIGXFSZ ignored, so that a
// closed pipe or a file-size limit fails a write instead of ending the
// program. Call it first thing; the functions below call it if nobody has.
void Capture();

// Whether `signal_number` was ignored when the program started.
bool IgnoredAtStart(int signal_number);

// The signal mask the program was started with.
sigset_t MaskAtStart();

// Puts the start state back for the utility in a child between fork and
// exec: a signal ignored at start is ignored, every other one is at its
// default, and the mask is the one noted. Uses only async-signal-safe
// calls; Capture() must have run before the fork.
void RestoreForExec();

}  // namespace start_signals

#pragma once

// The signals from outside whose default action ends the process: from a
// terminal, a parent, a timer or a resource limit. Which of them the
// interrupt clean-up removes files on, and which of them are passed on to
// the utility while it runs, are decided here, in one list.
//
// Not among them: SIGPIPE and SIGXFSZ, which the program ignores
// (start_signals), and the faults of the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE) with SIGTRAP and SIGSYS (a debugger's breakpoint, a system
// call a filter forbids): what they leave behind is swept by the next run on
// the same log.

#include <signal.h>

#include <string>

namespace terminating_signals {

// All of them: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGABRT, SIGPWR and SIGSTKFLT where
// the system has them, and the real-time signals.
sigset_t All();

// Those that stop a run while the utility runs (passed on to it, awaited,
// then ending this program by the same signal): all of the above but
// SIGINT and SIGQUIT, which a terminal sends to the whole process group
// (the utility gets them itself, and this program leaves them to it, as
// system() does), and SIGABRT, which this program's own abort() raises.
sigset_t StoppingARun();

// The signal's name, e.g. "SIGUSR1", "SIGRTMIN+2"; "signal N" for a number
// not listed.
std::string Name(int signal_number);

}  // namespace terminating_signals

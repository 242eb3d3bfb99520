#pragma once

// Temporary files that an interrupt must not leave behind.
//
// A file is registered by its directory, held open, and its name there, with
// the identity (device and inode) of the file: the handler removes the entry
// only while it is still that file, so an interrupt never removes what
// someone else put at the name, nor anything in a directory that took the
// held one's path.
//
// While a file is registered, every signal from outside whose default action
// ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGABRT, SIGPWR, SIGSTKFLT and
// the real-time signals), unless the program was started with it ignored,
// removes it, and the program then ends as the signal would have ended it:
// the signal is raised again with its default disposition, so a parent
// shell sees it. The handler does nothing but fstatat(2), unlinkat(2),
// sigaction(2) and raise(3), all safe in a signal handler; names are kept in
// preallocated storage.

#include <signal.h>

namespace interrupt_cleanup {

// Blocks those signals in the calling thread for its lifetime, so that
// creating, renaming or removing a registered file and updating the
// registration happen as one step for them.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Registers the file open as `fd` under `name` in the directory `dir` (an
// open directory, kept open here by a duplicate while registered); returns
// a slot number, or -1 when the name is too long, every slot is taken or
// the file cannot be examined (it is then not removed by an interrupt).
// Call with SignalsHeld.
int Register(int dir, const char* name, int fd);

// The registered file is being renamed or removed by this thread: a handler
// running on another thread meanwhile waits until Settle(). Call with
// SignalsHeld.
void Busy(int slot);

// After Busy(): `still_there` says whether the file still exists under its
// registered name (the rename failed), which keeps it registered; otherwise
// the slot is freed.
void Settle(int slot, bool still_there);

}  // namespace interrupt_cleanup

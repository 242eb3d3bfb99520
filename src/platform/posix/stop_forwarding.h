#pragma once

// The utility never outlives this program.
//
// A stop is sent to this program alone: SIGTERM from timeout(1), kill(1) or
// a scheduler that stops the job, SIGHUP when the session that started it
// closes, and the same for every other signal whose default action ends the
// process (SIGUSR1, SIGALRM, SIGXCPU and the rest of
// terminating_signals::StoppingARun()). While the utility runs, such a stop
// is passed on to it, followed by SIGCONT so that a utility stopped with its
// job can act on it (as timeout(1) does), and this program waits for its end
// before it ends itself. The terminal's interrupts, SIGINT and SIGQUIT, go
// to the whole process group, the utility included, and are not passed on
// (the launcher ignores them while the utility runs).
//
// Should this program die outright (kill -9, a crash), no handler of its
// own runs: the system sends the utility SIGTERM instead (TieToParent).

#include <sys/types.h>

namespace stop_forwarding {

// While alive, the stops are caught, each unless the program was started
// with it ignored (under nohup SIGHUP stays ignored, for this program and
// for the utility): the first one received is noted, and every one is sent
// on to the child that Follow() names, with SIGCONT after it. Dropping it
// puts back the dispositions it found (the interrupt clean-up's handler, or
// the default). One at a time, on the thread that starts and awaits the
// utility.
class StopsForwarded {
 public:
  StopsForwarded();
  ~StopsForwarded();
  StopsForwarded(const StopsForwarded&) = delete;
  StopsForwarded& operator=(const StopsForwarded&) = delete;

  // From now on stops go to `child` (0: to nobody). A stop received before
  // is sent to the new child at once. Call it with every signal blocked
  // right after the fork, so that no stop falls between the fork and this
  // call; and call Follow(0) before the child is reaped, so that its process
  // id, free for reuse once reaped, never gets a stop.
  void Follow(pid_t child);

  // The first stop received while alive; 0 when none was.
  int Received() const;
};

// In the child between fork and exec (async-signal-safe): asks the system
// to send the child SIGTERM when the thread that forked it ends, which is
// the launch's thread, the program's only one: so when the program ends in
// any way, kill -9 and a crash included (PR_SET_PDEATHSIG). A parent that
// died before the request took effect has made the child an orphan already:
// when the child's parent is no longer `parent` (the forking process's id,
// noted before the fork), the child ends at once, without running anything.
// The request holds across exec (not for set-user-ID programs, which the
// utility is not).
void TieToParent(pid_t parent);

}  // namespace stop_forwarding

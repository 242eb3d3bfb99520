#pragma once

#include <chrono>
#include <memory>
#include <string>

// A time limit for a step that may block in a call nobody can cancel safely
// (a driver that ignores its own time limits). When the time is up while it
// is armed, it writes `line` to standard output as it is and ends the whole
// process with `exit_status` at once: no destructor, handler, atexit function
// or flush of buffered output runs, and a failed write ends it with status 1.
// So arm it only while nothing exists that needs cleaning up, and after
// buffered output has gone out. Signals keep reaching the thread that arms it.
class Deadline {
 public:
  virtual ~Deadline() = default;

  // Starts counting `limit` from now, on the steady clock (a changed system
  // time moves nothing). One arming at a time: arming again disarms first.
  // A deadline that cannot be armed (no thread, no event) throws, and the
  // run ends as after any other unexpected failure.
  virtual void Arm(std::chrono::milliseconds limit, std::string line,
                   int exit_status) = 0;

  // Stops the count. Once it returns, the process is not ended by this
  // deadline; if the time ran out meanwhile, it never returns. Does nothing
  // when not armed. Destroying an armed deadline disarms it.
  virtual void Disarm() = 0;
};

// The platform's deadline: a watchdog thread.
std::unique_ptr<Deadline> NewDeadline();

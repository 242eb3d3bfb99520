#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/deadline.h"
#include "platform/posix/all_signals_blocked.h"
#include "platform/posix/write_fully.h"

namespace {

// A thread that waits on a condition variable until the time is up or the
// deadline is disarmed. It takes no signal: every signal stays with the
// threads that were there before it, whose handlers expect them.
class PosixDeadline : public Deadline {
 public:
  ~PosixDeadline() override { Disarm(); }

  void Arm(std::chrono::milliseconds limit, std::string line, int exit_status) override {
    Disarm();
    const auto until = std::chrono::steady_clock::now() + limit;
    disarmed_ = false;
    // A thread that cannot be made ends the run (std::system_error), with
    // this thread's mask put back.
    AllSignalsBlocked blocked;
    watchdog_ = std::thread([this, until, line = std::move(line), exit_status] {
      Watch(until, line, exit_status);
    });
  }

  void Disarm() override {
    if (!watchdog_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_one();
    watchdog_.join();
  }

 private:
  void Watch(std::chrono::steady_clock::time_point until, const std::string& line,
             int exit_status) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_until(lock, until, [this] { return disarmed_; })) return;
    // The lock stays held: a Disarm() that comes now waits until the
    // process has ended, so the program never goes on past the step.
    // _exit: no clean-up that could block on what the step holds, and no
    // core dump (the process is not dumpable while it holds a password).
    _exit(WriteFully(STDOUT_FILENO, line) == 0 ? exit_status : 1);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = true;
  std::thread watchdog_;
};

}  // namespace

std::unique_ptr<Deadline> NewDeadline() { return std::make_unique<PosixDeadline>(); }

#include "platform/posix/stop_forwarding.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/raise_at_default.h"
#include "platform/posix/start_signals.h"
#include "platform/posix/terminating_signals.h"
#include "platform/process.h"

namespace stop_forwarding {
namespace {

// Shared with the handler: both are lock-free atomics, safe to read and
// write in a signal handler.
std::atomic<pid_t> g_child{0};
std::atomic<int> g_received{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// By signal number: whether the stop is caught and passed on now, and the
// disposition it had before, which dropping StopsForwarded puts back.
bool g_passed_on[NSIG];
struct sigaction g_disposition_before[NSIG];

// Sends `stop_signal` to `child`, then SIGCONT: a child stopped with its
// job (SIGSTOP to the process group) would otherwise keep the stop pending
// and never end. A running child ignores SIGCONT.
void PassOn(pid_t child, int stop_signal) {
  kill(child, stop_signal);
  kill(child, SIGCONT);
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  g_received.compare_exchange_strong(none, signal_number);
  if (pid_t child = g_child.load(); child > 0) PassOn(child, signal_number);
  errno = saved_errno;
}

}  // namespace

StopsForwarded::StopsForwarded() {
  g_child.store(0);
  g_received.store(0);
  const sigset_t stops = terminating_signals::StoppingARun();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  action.sa_mask = stops;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    g_passed_on[signal_number] =
        sigismember(&stops, signal_number) == 1 &&
        !start_signals::IgnoredAtStart(signal_number) &&
        sigaction(signal_number, &action, &g_disposition_before[signal_number]) == 0;
  }
}

StopsForwarded::~StopsForwarded() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (g_passed_on[signal_number])
      sigaction(signal_number, &g_disposition_before[signal_number], nullptr);
    g_passed_on[signal_number] = false;
  }
  g_child.store(0);
}

void StopsForwarded::Follow(pid_t child) {
  g_child.store(child);
  if (int received = g_received.load(); received != 0 && child > 0)
    PassOn(child, received);
}

int StopsForwarded::Received() const { return g_received.load(); }

void TieToParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
  if (getppid() != parent) _exit(127);
}

}  // namespace stop_forwarding

void EndAsStopped(int stop_signal) {
  RaiseAtDefault(stop_signal);
  // Not reached: a stop's default action ends the process.
  _exit(128 + stop_signal);
}

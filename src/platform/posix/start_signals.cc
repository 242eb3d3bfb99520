#include "platform/posix/start_signals.h"

#include <string.h>

#include <mutex>

namespace start_signals {
namespace {

std::once_flag g_once;
sigset_t g_ignored;  // signals ignored at start
sigset_t g_mask;     // the mask at start

void SetDisposition(int signal_number, void (*disposition)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void Note() {
  sigemptyset(&g_ignored);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction old;
    // Numbers the C library keeps for itself fail here: they are never
    // ignored by anyone.
    if (sigaction(signal_number, nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
      sigaddset(&g_ignored, signal_number);
  }
  pthread_sigmask(SIG_SETMASK, nullptr, &g_mask);

  SetDisposition(SIGCHLD, SIG_DFL);
  SetDisposition(SIGPIPE, SIG_IGN);
  SetDisposition(SIGXFSZ, SIG_IGN);
}

}  // namespace

void Capture() { std::call_once(g_once, Note); }

bool IgnoredAtStart(int signal_number) {
  Capture();
  return sigismember(&g_ignored, signal_number) == 1;
}

sigset_t MaskAtStart() {
  Capture();
  return g_mask;
}

void RestoreForExec() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    SetDisposition(signal_number,
                   sigismember(&g_ignored, signal_number) == 1 ? SIG_IGN : SIG_DFL);
  }
  sigprocmask(SIG_SETMASK, &g_mask, nullptr);
}

}  // namespace start_signals

#include "platform/posix/interrupt_cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/fd.h"
#include "platform/posix/raise_at_default.h"
#include "platform/posix/start_signals.h"
#include "platform/posix/terminating_signals.h"

namespace interrupt_cleanup {
namespace {

constexpr int kSlots = 8;

// Every signal from outside whose default action ends the process.
sigset_t Handled() { return terminating_signals::All(); }

enum State : int { kFree = 0, kClaimed, kRegistered, kBusy };

struct Slot {
  std::atomic<int> state{kFree};
  int dir = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot g_slots[kSlots];
std::atomic<bool> g_installed{false};

void OnSignal(int signal_number) {
  for (Slot& slot : g_slots) {
    int state = slot.state.load();
    // Another thread is renaming or removing this file: wait until it knows
    // whether the file is still there.
    while (state == kBusy) {
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
      state = slot.state.load();
    }
    if (state == kRegistered)
      RemoveIfStillFileAt(slot.dir, slot.name, slot.device, slot.inode);
  }
  RaiseAtDefault(signal_number);
}

// Installs the handler once, for each signal that was not ignored at
// start: what the operator's environment ignores stays ignored.
void Install() {
  if (g_installed.exchange(true)) return;
  const sigset_t handled = Handled();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_mask = handled;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&handled, signal_number) != 1) continue;
    if (start_signals::IgnoredAtStart(signal_number)) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

SignalsHeld::SignalsHeld() {
  start_signals::Capture();  // the mask as it was, not as held here
  const sigset_t set = Handled();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int Register(int dir, const char* name, int fd) {
  size_t length = strlen(name);
  struct stat st;
  if (length > NAME_MAX || fstat(fd, &st) != 0) return -1;
  Install();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    g_slots[i].dir = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (g_slots[i].dir < 0) {
      g_slots[i].state.store(kFree);
      return -1;
    }
    g_slots[i].device = st.st_dev;
    g_slots[i].inode = st.st_ino;
    memcpy(g_slots[i].name, name, length + 1);
    g_slots[i].state.store(kRegistered);
    return i;
  }
  return -1;
}

void Busy(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kBusy);
}

void Settle(int slot, bool still_there) {
  if (slot < 0) return;
  if (still_there) {
    g_slots[slot].state.store(kRegistered);
    return;
  }
  g_slots[slot].state.store(kClaimed);  // no handler looks at it any more
  close(g_slots[slot].dir);
  g_slots[slot].dir = -1;
  g_slots[slot].state.store(kFree);
}

}  // namespace interrupt_cleanup

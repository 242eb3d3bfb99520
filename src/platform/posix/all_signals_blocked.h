#pragma once

#include <pthread.h>
#include <signal.h>

// Every signal blocked in this thread while it lives: a thread or child
// made meanwhile starts with them all blocked and runs no handler of ours
// before it has set its own. The mask found is put back when dropped.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

#include "logfix/retry_pacing.h"

#include <algorithm>

bool RetryPacing::WaitInGrace() {
  Clock::Duration now = clock_.Now();
  if (!grace_started_) {
    grace_started_ = true;
    grace_start_ = now;
    next_pause_ = kFirstPause;
  }
  Clock::Duration left = kGracePeriod - (now - grace_start_);
  if (left <= Clock::Duration::zero()) return false;
  Clock::Duration pause = std::min(next_pause_, left);
  next_pause_ *= 2;
  clock_.Sleep(pause);
  return true;
}

void RetryPacing::StartNewGrace() { grace_started_ = false; }

void RetryPacing::StartKeepTrying() { next_pause_ = kFirstPause; }

void RetryPacing::WaitToKeepTrying() {
  Clock::Duration pause = next_pause_;
  next_pause_ = std::min(next_pause_ * 2, kLongestPause);
  clock_.Sleep(pause);
}

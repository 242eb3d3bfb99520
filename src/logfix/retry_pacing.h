#pragma once

#include "platform/clock.h"

// When a failed attempt on the log is tried again.
//
// Grace: before the operator is asked at all, a failed attempt is tried again
// silently, after pauses that start at kFirstPause and double, until
// kGracePeriod has passed since the first failure; the last pause is cut so
// that the grace period is not overrun. Holders that pass by (virus
// scanners, indexers, backup agents) are ridden out this way. After the
// operator's "Y" the next failure starts a new grace period of its own, so
// an operator (or `yes`) answering at once is asked about once a period.
//
// Keep trying: after the operator's "T", the first attempt follows at once;
// then the pauses start at kFirstPause again and double up to kLongestPause,
// so a log held for hours costs next to nothing, and an attempt still comes
// at most kLongestPause after the holder lets go.
class RetryPacing {
 public:
  static constexpr Clock::Duration kFirstPause{50};
  static constexpr Clock::Duration kGracePeriod{2000};
  static constexpr Clock::Duration kLongestPause{1000};

  explicit RetryPacing(Clock& clock) : clock_(clock) {}

  // After a failure before the first question: waits for the next attempt
  // and returns true, or returns false at once when the grace period is over.
  bool WaitInGrace();

  // The operator answered "Y": the next attempt follows at once, and a
  // failure of it starts a new grace period.
  void StartNewGrace();

  // The operator answered "T": the next attempt follows at once.
  void StartKeepTrying();

  // After a failure under "T": waits for the next attempt.
  void WaitToKeepTrying();

 private:
  Clock& clock_;
  bool grace_started_ = false;
  Clock::Duration grace_start_{0};
  Clock::Duration next_pause_ = kFirstPause;
};

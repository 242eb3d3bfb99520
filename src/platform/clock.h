#pragma once

#include <chrono>
#include <memory>

// Time as the retry loops see it: a monotonic clock and a way to wait.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Clock() = default;

  // Time since some fixed point; never goes back.
  virtual Duration Now() = 0;

  // Waits for `pause` (at least; a signal does not cut it short).
  virtual void Sleep(Duration pause) = 0;
};

// The computer's monotonic clock.
std::unique_ptr<Clock> NewClock();

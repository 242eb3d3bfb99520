#pragma once

#include <stdexcept>
#include <string>

// A failure of the operating system or of a component the program talks to,
// carrying a text that describes it. Steps that turn failures into messages
// catch it; anything uncaught ends the run as an unexpected failure.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& what) : std::runtime_error(what) {}

  // `reason` is the system's own short account of the failure ("held by
  // another process", "No space left on device", ...), which callers may
  // show and compare; `what` the whole description.
  PlatformError(const std::string& what, const std::string& reason)
      : std::runtime_error(what), reason_(reason) {}

  // The system's reason, or the whole description when none was given.
  std::string reason() const { return reason_.empty() ? std::string(what()) : reason_; }

 private:
  std::string reason_;
};

#pragma once

#include <stdexcept>
#include <string>

// A failure of the operating system or of a component the program talks to
// that no step handles, so it ends the run (program.cc reports it as an
// unexpected failure): a console that can no longer be written or read, a
// deadline that cannot be armed, data-access components that are missing or
// broken. Every failure a caller handles is a Result (base/result.h).
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& what) : std::runtime_error(what) {}
};

#pragma once

#include <stdexcept>
#include <string>

// A failure of the operating system or of a component the program talks to,
// carrying a text that describes it. Steps that turn failures into messages
// catch it; anything uncaught ends the run as an unexpected failure.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& what) : std::runtime_error(what) {}
};

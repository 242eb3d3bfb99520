#pragma once

#include <string.h>

#include <string>

#include "platform/platform_error.h"

// Throws PlatformError for a failed system call: "WHAT PATH: REASON", the
// reason in the system's words.
[[noreturn]] inline void FailSystem(const std::string& what, const std::string& path,
                                    int error) {
  std::string reason = strerror(error);
  throw PlatformError(what + " " + path + ": " + reason, reason);
}

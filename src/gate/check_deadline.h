#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "gate/privilege_check.h"
#include "platform/console.h"
#include "platform/deadline.h"

// The privilege check's own time limit, whatever the driver does with its
// login and query time limits.
inline constexpr std::chrono::seconds kCheckDeadline{60};

// The console line printed when the check runs out of time:
// "The privilege check did not finish within 60 s: nothing was started."
std::string CheckDeadlineMessage();

// Runs `check` (a privilege check, which answers what it found) under
// `deadline`, armed for kCheckDeadline. Whatever was written to the console
// goes out first. When the time runs out, the process ends with the line
// CheckDeadlineMessage() and the exit status of the check's other failures
// (0): nothing has started and no file has been made by then. The deadline
// is disarmed before this returns or throws.
CheckAnswer CheckWithinDeadline(Deadline& deadline, Console& console,
                                const std::function<CheckAnswer()>& check);

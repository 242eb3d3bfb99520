#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_files.h"

// Whether `path` names a log that can be rewritten: a regular file.
bool NamesALog(LogFiles& files, const std::string& path);

// Rewrites the log at `path` (the one LOG of the run) after the utility has
// ended: drops the harmless warning lines and the synonym pair, and when no
// error prefix is left replaces the last line by the success line of
// `direction` ("EXP" or "IMP"). While the log cannot be loaded or replaced
// the operator is asked whether to try again; `clock` paces the attempts.
// Returns the message to print: "Log file not produced." when `path` names
// no regular file, otherwise empty (also when the operator gave up).
std::string RewriteLog(LogFiles& files, Console& console, Clock& clock,
                       const std::string& direction, const std::string& path);

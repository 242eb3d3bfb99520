#pragma once

#include <string>

#include "params/argument_list.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_files.h"

// Rewrites the log named by the LOG argument after the utility has ended:
// drops the harmless warning lines and the synonym pair, and when no error
// prefix is left replaces the last line by the success line of `direction`
// ("EXP" or "IMP"). While the log cannot be loaded or replaced the operator
// is asked whether to try again. Returns the message to print: "Log file not
// specified." without LOG, "Log file not produced." when LOG names no
// regular file, otherwise empty (also when the operator gave up). `clock`
// paces the attempts while the log is held.
std::string RewriteLog(LogFiles& files, Console& console, Clock& clock,
                       const std::string& direction, const ArgumentList& args);

// The same for the log at `path`, named by the one LOG of the run: "Log file
// not produced." when it names no regular file, otherwise empty.
std::string RewriteLogAt(LogFiles& files, Console& console, Clock& clock,
                         const std::string& direction, const std::string& path);

#pragma once

#include <string>

#include "base/result.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"

// Pins the log at `path` (the one LOG of the run) and rewrites it through
// the pin as RewritePinnedLog does, after the utility has ended: drops the harmless
// warning lines and the synonym pair, and when no error prefix is left replaces the last
// line by the success line of `direction` ("EXP" or "IMP"). While the log cannot be
// loaded or replaced the operator is asked whether to try again; `clock` paces the
// attempts. Fails with the message to print, "Log file not produced.", when `path` names
// no regular file (or cannot be pinned) or its name changed during the rewrite (as for
// RewritePinnedLog); otherwise done (also when the operator gave up).
Result<> RewriteLog(LogFiles& files, Console& console, Clock& clock,
                    const std::string& direction, const std::string& path);

// Rewrites the pinned log (the one LOG of the run, `path` as the operator
// gave it) as RewriteLog does, reaching only the file the name led to when
// it was pinned. When a load or the save finds that the name no longer
// leads there, nothing more is tried: every file stays as it is, standard
// error gets NameChangeLine, and it fails with "Log file not produced.".
// A log written after it was loaded is loaded again (kWrittenMeanwhileReason).
// At the end the run's temporary file goes; a removal that fails, and a
// step after the replacement that failed, are told on standard error.
Result<> RewritePinnedLog(PinnedLog& log, Console& console, Clock& clock,
                          const std::string& direction, const std::string& path);

// The line for standard error saying how the name `path` changed since the
// utility started, and that every file was left as it is.
std::string NameChangeLine(const std::string& path, NameChange change);

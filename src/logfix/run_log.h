#pragma once

#include <optional>
#include <string>

#include "params/run_parameters.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_files.h"

// The log of this run as it stood right before the utility started.
struct LogBeforeRun {
  LogChoice choice;
  // The identity of the file the one LOG named then; none when there was no
  // such regular file (or no single LOG).
  std::optional<LogIdentity> identity;
  // A regular file was there, but its identity could not be taken: whether
  // the utility writes it cannot be told afterwards.
  bool unidentified = false;
};

// Notes which file the one LOG names, if any, before the utility starts.
LogBeforeRun NoteLogBeforeRun(LogFiles& files, const LogChoice& choice);

// After the utility has ended, rewrites the log only when it is certain that
// the utility wrote it in this run. Returns the message to print:
// - no LOG: "Log file not specified.";
// - more than one LOG: "Log file not produced.", nothing is touched, and the
//   reason goes to standard error first;
// - the file is still the one noted before, unchanged (identity, not clock),
//   or a file was there whose identity could not be taken: "Log file not
//   produced.", the file stays as it is, and the reason goes to standard
//   error first;
// - otherwise what RewriteLog gives for the one LOG.
std::string RewriteRunLog(LogFiles& files, Console& console, Clock& clock,
                          const std::string& direction, const LogBeforeRun& before);

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "params/run_parameters.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_claim.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/process.h"

// The run's steps on its log, the path the program takes: right before the
// utility starts, PinClaimAndMakeLog; once it has ended, RewriteRunLog, which
// rewrites through RewritePinnedLog (rewrite_log.h) and so the LogRewriter
// (log_rewriter.h).

// The log of this run as it stood right before the utility started.
struct LogBeforeRun {
  LogBeforeRun() = default;
  LogBeforeRun(LogBeforeRun&&) = default;
  LogBeforeRun& operator=(LogBeforeRun&&) = default;
  // The end of the run: a log made for the utility (`created`) that it left
  // empty is removed, while the claim still holds; then the pin and the
  // claim go.
  ~LogBeforeRun();

  LogChoice choice;
  // The identity of the file the one LOG named then (after Create, for a log
  // that was not there); none when there is nothing this run could rewrite.
  std::optional<LogIdentity> identity;
  // A regular file was there, but its identity could not be taken: whether
  // the utility writes it cannot be told afterwards.
  bool unidentified = false;
  // This run's claim on the log, held for as long as this is kept (and by
  // the utility, which inherits it): until the rewrite has ended. None when
  // there is nothing this run could rewrite.
  std::unique_ptr<LogClaim> claim;
  // The log's name, pinned; none when there is nothing this run could
  // rewrite. Declared after the claim so that it goes first.
  std::unique_ptr<PinnedLog> pin;
  // Nothing had the name: the pin made the log, empty, for the utility.
  bool created = false;
};

// Right before the utility starts: pins the name the one LOG gives
// (pinned_log.h), claims the log in the directory the pin holds (when it is a
// regular file or nothing yet; a directory or device is never rewritten, so
// never pinned or claimed), makes it empty where nothing was there, then
// notes which file it is. When another run holds the log, or it cannot be pinned (its
// directory missing among the reasons, kMissingDirectoryLine), claimed or created, it
// is a Failure whose reason is the message to print, "Log file not produced.", and
// the reason why (naming the other run's process where the system tells it) has gone
// to standard error: nothing may start.
Result<LogBeforeRun> PinClaimAndMakeLog(LogFiles& files, Console& console,
                                        const LogChoice& choice);

// After the utility has ended, rewrites the log only when it is certain that
// the utility wrote it in this run, through the name as pinned. Fails with
// the message to print (done: nothing to print):
// - no LOG: "Log file not specified.";
// - more than one LOG: "Log file not produced.", nothing is touched, and the
//   reason goes to standard error first;
// - the name no longer leads the same way to the pinned file (a link added,
//   changed or removed, the file replaced or gone): "Log file not produced.",
//   every file stays as it is, and what changed goes to standard error first;
//   a look at the name that fails (not a change it found) is a failed attempt
//   like a held log's (RetryWhileLocked): giving up leaves every file, and
//   it is done;
// - the file is still the one noted before, unchanged (identity, not clock),
//   or a file was there whose identity could not be taken: "Log file not
//   produced.", the file stays as it is, and the reason goes to standard
//   error first;
// - the log made for the utility is still empty: "Log file not produced.";
//   it goes when `before` goes;
// - no regular file: "Log file not produced.";
// - the utility reported failure by its exit status (UtilityReportedFailure,
//   `ended`): done, the file stays as the utility wrote it, and the reason
//   with the status goes to standard error;
// - otherwise what RewritePinnedLog gives for the one LOG.
Result<> RewriteRunLog(Console& console, Clock& clock, const std::string& direction,
                       const LogBeforeRun& before, const ToolOutcome& ended);

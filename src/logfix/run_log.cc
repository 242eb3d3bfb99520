#include "logfix/run_log.h"

#include <utility>

#include "logfix/log_texts.h"
#include "logfix/rewrite_log.h"
#include "logfix/utility_verdict.h"

namespace {

// Claims the log for this run; false (the reason on standard error) when
// the run must not go on.
bool ClaimLog(LogClaims& claims, Console& console, const std::string& path,
              LogBeforeRun* before) {
  ClaimAttempt attempt = claims.Claim(path);
  switch (attempt.kind) {
    case ClaimAttempt::Kind::kClaimed:
      before->claim = std::move(attempt.claim);
      return true;
    case ClaimAttempt::Kind::kHeld: {
      std::string line = "log file " + path + " is being written by another run";
      if (attempt.holder != 0)
        line += " (process " + std::to_string(attempt.holder) + ")";
      console.WriteErrorLine(line + ": nothing was started");
      return false;
    }
    case ClaimAttempt::Kind::kFailed:
      break;
  }
  console.WriteErrorLine("cannot claim log file " + path +
                         " for this run: " + attempt.reason + ": nothing was started");
  return false;
}

}  // namespace

LogBeforeRun NoteLogBeforeRun(LogFiles& files, LogClaims& claims, Console& console,
                              const LogChoice& choice) {
  LogBeforeRun before;
  before.choice = choice;
  if (choice.kind != LogChoice::Kind::kOne || choice.path.empty()) return before;
  if (files.Inspect(choice.path) != LogFiles::EntryKind::kOther &&
      !ClaimLog(claims, console, choice.path, &before)) {
    before.refusal = kLogNotProducedMessage;
    return before;
  }
  before.identity = files.Identify(choice.path);
  before.unidentified =
      !before.identity && files.Inspect(choice.path) == LogFiles::EntryKind::kRegularFile;
  return before;
}

std::string RewriteRunLog(LogFiles& files, Console& console, Clock& clock,
                          const std::string& direction, const LogBeforeRun& before,
                          const ToolOutcome& ended) {
  const LogChoice& choice = before.choice;
  switch (choice.kind) {
    case LogChoice::Kind::kNone:
      return std::string(kLogNotSpecifiedMessage);
    case LogChoice::Kind::kSeveral:
      console.WriteErrorLine(choice.reason);
      return std::string(kLogNotProducedMessage);
    case LogChoice::Kind::kOne:
      break;
  }
  if (before.unidentified) {
    console.WriteErrorLine("log file " + choice.path +
                           " could not be examined before the utility started, so "
                           "whether this run wrote it is unknown; it was left as it is");
    return std::string(kLogNotProducedMessage);
  }
  if (before.identity && files.Identify(choice.path) == before.identity) {
    console.WriteErrorLine("log file " + choice.path +
                           " is unchanged since before the utility started, so this run "
                           "did not write it; it was left as it is");
    return std::string(kLogNotProducedMessage);
  }
  if (UtilityReportedFailure(ended)) {
    if (!NamesALog(files, choice.path)) return std::string(kLogNotProducedMessage);
    console.WriteErrorLine("the utility ended with exit status " +
                           std::to_string(ended.exit_status) +
                           " (terminated unsuccessfully): log file " + choice.path +
                           std::string(kGivenUpLineEnd));
    return std::string();
  }
  return RewriteLog(files, console, clock, direction, choice.path);
}

#include "logfix/run_log_steps.h"

#include <utility>

#include "base/text_format.h"
#include "logfix/logfix_texts.h"
#include "logfix/retry.h"
#include "logfix/rewrite_log.h"
#include "logfix/utility_verdict.h"
#include "platform/platform_error.h"

namespace {

void WriteCannotClaim(Console& console, const std::string& path,
                      const std::string& reason) {
  console.WriteErrorLine(FormatText(kCannotClaimLine, {path, reason}));
}

// Claims the pinned log for this run (`path` as given names it in the
// messages). False (the reason on standard error) when the run must not go
// on.
bool ClaimLog(Console& console, const std::string& path, PinnedLog& log,
              LogBeforeRun* before) {
  Result<ClaimOutcome> claimed =
      log.Claim([&console](const std::string& line) { console.WriteErrorLine(line); });
  if (!claimed.ok()) {
    WriteCannotClaim(console, path, claimed.reason());
    return false;
  }
  switch (claimed->kind) {
    case ClaimOutcome::Kind::kClaimed:
      before->claim = std::move(claimed->claim);
      return true;
    case ClaimOutcome::Kind::kHeld:
      break;
  }
  console.WriteErrorLine(
      claimed->holder != 0
          ? FormatText(kHeldByOtherRunLine, {path, std::to_string(claimed->holder)})
          : FormatText(kHeldByUnnamedRunLine, {path}));
  return false;
}

}  // namespace

LogBeforeRun::~LogBeforeRun() {
  if (pin && created) pin->RemoveIfEmpty();
  pin.reset();
  claim.reset();
}

LogBeforeRun PinClaimAndMakeLog(LogFiles& files, Console& console,
                                const LogChoice& choice) {
  LogBeforeRun before;
  before.choice = choice;
  if (choice.kind != LogChoice::Kind::kOne || choice.path.empty()) return before;
  PinAttempt pinned = files.Pin(choice.path);
  switch (pinned.kind) {
    case PinAttempt::Kind::kPinned:
      break;
    case PinAttempt::Kind::kNotAFile:
      return before;
    case PinAttempt::Kind::kFailed:
      if (!pinned.missing_directory.empty()) {
        console.WriteErrorLine(
            FormatText(kMissingDirectoryLine, {choice.path, pinned.missing_directory}));
      } else {
        WriteCannotClaim(console, choice.path, pinned.reason);
      }
      before.refusal = kLogNotProducedMessage;
      return before;
  }
  if (!ClaimLog(console, choice.path, *pinned.log, &before)) {
    before.refusal = kLogNotProducedMessage;
    return before;
  }
  if (!pinned.log->existed()) {
    try {
      pinned.log->Create();
    } catch (const PlatformError& e) {
      console.WriteErrorLine("cannot create log file " + choice.path +
                             " for this run: " + e.reason() + ": nothing was started");
      before.refusal = kLogNotProducedMessage;
      return before;
    }
    before.created = true;
  }
  LogIdentity now;
  try {
    if (pinned.log->Check(&now) == NameChange::kNone) before.identity = now;
  } catch (const PlatformError&) {
    // Judged as a log that could not be examined, below.
  }
  before.unidentified = !before.identity;
  before.pin = std::move(pinned.log);
  return before;
}

std::string RewriteRunLog(Console& console, Clock& clock, const std::string& direction,
                          const LogBeforeRun& before, const ToolOutcome& ended) {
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
  if (!before.pin) return std::string(kLogNotProducedMessage);
  if (before.unidentified) {
    console.WriteErrorLine("log file " + choice.path +
                           " could not be examined before the utility started, so "
                           "whether this run wrote it is unknown; it was left as it is");
    return std::string(kLogNotProducedMessage);
  }
  // A look at the name that fails is a failed attempt like any other on the
  // log: tried again, and the operator asked.
  LogIdentity now;
  std::optional<NameChange> looked;
  RetryWhileLocked(console, clock, choice.path,
                   [&] { looked = before.pin->Check(&now); });
  if (!looked) return std::string();  // given up: left as the utility wrote it
  NameChange change = *looked;
  if (change != NameChange::kNone) {
    console.WriteErrorLine(NameChangeLine(choice.path, change));
    return std::string(kLogNotProducedMessage);
  }
  // The log made for the utility and still empty: it wrote nothing.
  if (before.created && now.size == 0) return std::string(kLogNotProducedMessage);
  if (!before.created && now == before.identity) {
    console.WriteErrorLine("log file " + choice.path +
                           " is unchanged since before the utility started, so this run "
                           "did not write it; it was left as it is");
    return std::string(kLogNotProducedMessage);
  }
  if (UtilityReportedFailure(ended)) {
    console.WriteErrorLine("the utility ended with exit status " +
                           std::to_string(ended.exit_status) +
                           " (terminated unsuccessfully): log file " + choice.path +
                           std::string(kGivenUpLineEnd));
    return std::string();
  }
  return RewritePinnedLog(*before.pin, console, clock, direction, choice.path);
}

#include "logfix/run_log_steps.h"

#include <utility>

#include "base/text_format.h"
#include "logfix/logfix_texts.h"
#include "logfix/retry.h"
#include "logfix/rewrite_log.h"
#include "logfix/utility_verdict.h"

LogBeforeRun::~LogBeforeRun() {
  if (pin && created) pin->RemoveIfEmpty();
  pin.reset();
  claim.reset();
}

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

// Makes the log empty for the utility where nothing had the name. False
// (the reason on standard error) when the run must not go on.
bool MakeLog(Console& console, const std::string& path, PinnedLog& log,
             LogBeforeRun* before) {
  if (log.existed()) return true;
  if (Result<> made = log.Create(); !made.ok()) {
    console.WriteErrorLine(FormatText(kCannotCreateLine, {path, made.reason()}));
    return false;
  }
  before->created = true;
  return true;
}

}  // namespace

Result<LogBeforeRun> PinClaimAndMakeLog(LogFiles& files, Console& console,
                                        const LogChoice& choice) {
  LogBeforeRun before;
  before.choice = choice;
  if (choice.kind != LogChoice::Kind::kOne || choice.path.empty()) return before;
  Result<PinOutcome> pinned = files.Pin(choice.path);
  if (!pinned.ok()) {
    WriteCannotClaim(console, choice.path, pinned.reason());
    return Fail(std::string(kLogNotProducedMessage));
  }
  switch (pinned->kind) {
    case PinOutcome::Kind::kPinned:
      break;
    case PinOutcome::Kind::kNotAFile:
      return before;
    case PinOutcome::Kind::kNoDirectory:
      console.WriteErrorLine(
          FormatText(kMissingDirectoryLine, {choice.path, pinned->missing_directory}));
      return Fail(std::string(kLogNotProducedMessage));
  }
  PinnedLog& log = *pinned->log;
  if (!ClaimLog(console, choice.path, log, &before) ||
      !MakeLog(console, choice.path, log, &before))
    return Fail(std::string(kLogNotProducedMessage));
  LogIdentity now;
  Result<NameChange> looked = log.Check(&now);
  // One that cannot be looked at is judged as a log that could not be
  // examined, after the utility.
  if (looked.ok() && *looked == NameChange::kNone) before.identity = now;
  before.unidentified = !before.identity;
  before.pin = std::move(pinned->log);
  return before;
}

Result<> RewriteRunLog(Console& console, Clock& clock, const std::string& direction,
                       const LogBeforeRun& before, const ToolOutcome& ended) {
  const LogChoice& choice = before.choice;
  switch (choice.kind) {
    case LogChoice::Kind::kNone:
      return Fail(std::string(kLogNotSpecifiedMessage));
    case LogChoice::Kind::kSeveral:
      console.WriteErrorLine(choice.reason);
      return Fail(std::string(kLogNotProducedMessage));
    case LogChoice::Kind::kOne:
      break;
  }
  if (!before.pin) return Fail(std::string(kLogNotProducedMessage));
  if (before.unidentified) {
    console.WriteErrorLine(FormatText(kNotExaminedLine, {choice.path}));
    return Fail(std::string(kLogNotProducedMessage));
  }
  // A look at the name that fails is a failed attempt like any other on the
  // log: tried again, and the operator asked.
  LogIdentity now;
  std::optional<NameChange> looked;
  RetryWhileLocked(console, clock, choice.path, [&]() -> Result<> {
    Result<NameChange> change = before.pin->Check(&now);
    if (!change.ok()) return Fail(change.reason());
    looked = *change;
    return {};
  });
  if (!looked) return {};  // given up: left as the utility wrote it
  NameChange change = *looked;
  if (change != NameChange::kNone) {
    console.WriteErrorLine(NameChangeLine(choice.path, change));
    return Fail(std::string(kLogNotProducedMessage));
  }
  // The log made for the utility and still empty: it wrote nothing.
  if (before.created && now.size == 0) return Fail(std::string(kLogNotProducedMessage));
  if (!before.created && now == before.identity) {
    console.WriteErrorLine(FormatText(kUnchangedLine, {choice.path}));
    return Fail(std::string(kLogNotProducedMessage));
  }
  if (UtilityReportedFailure(ended)) {
    console.WriteErrorLine(
        FormatText(kUtilityFailedLine, {std::to_string(ended.exit_status), choice.path}));
    return {};
  }
  return RewritePinnedLog(*before.pin, console, clock, direction, choice.path);
}

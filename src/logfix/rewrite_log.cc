#include "logfix/rewrite_log.h"

#include <memory>
#include <optional>
#include <string_view>

#include "base/text_format.h"
#include "logfix/log_rewriter.h"
#include "logfix/logfix_texts.h"
#include "logfix/retry.h"

namespace {

// Reads the log from `source` and writes its new content to `sink`.
bool Filter(const std::string& direction, LogSource& source, ByteSink& sink) {
  LogRewriter rewriter(direction, sink);
  for (std::string_view piece = source.Next(); !piece.empty(); piece = source.Next())
    rewriter.Feed(piece);
  return rewriter.Finish();
}

// Where a rewrite stands across its attempts.
struct Rewriting {
  std::unique_ptr<PendingLog> pending;  // the new content, loaded
  bool nothing_to_save = false;         // the log is empty: left as it is
  std::optional<NameChange> changed;    // the name leads elsewhere now
  Result<> flushed;                     // the step after the replacement
};

// One load attempt. A log written while it was read fails the attempt like
// a held log; a changed name ends it as done, since trying again cannot help.
Result<> Load(const std::string& direction, PinnedLog& log, Rewriting& rewriting) {
  Result<LoadOutcome> loaded = log.Prepare(
      [&](LogSource& source, ByteSink& sink) { return Filter(direction, source, sink); });
  if (!loaded.ok()) return Fail(loaded.reason());
  switch (loaded->kind) {
    case LoadOutcome::Kind::kLoaded:
      rewriting.pending = std::move(loaded->pending);
      break;
    case LoadOutcome::Kind::kNothingToSave:
      rewriting.nothing_to_save = true;
      break;
    case LoadOutcome::Kind::kWrittenMeanwhile:
      return Fail(std::string(kWrittenMeanwhileReason));
    case LoadOutcome::Kind::kNameChanged:
      rewriting.changed = loaded->change;
      break;
  }
  return {};
}

// One save attempt, after a load again where the last one was dropped. A
// log written after it was loaded drops the loaded content and fails the
// attempt, so that the next one loads it again; a changed name ends it.
Result<> Save(const std::string& direction, PinnedLog& log, Rewriting& rewriting) {
  if (!rewriting.pending) {
    Result<> loaded = Load(direction, log, rewriting);
    if (!loaded.ok() || rewriting.changed || rewriting.nothing_to_save) return loaded;
  }
  Result<SaveOutcome> saved = rewriting.pending->Replace();
  if (!saved.ok()) return Fail(saved.reason());
  switch (saved->kind) {
    case SaveOutcome::Kind::kReplaced:
      rewriting.flushed = saved->flushed;
      break;
    case SaveOutcome::Kind::kWrittenMeanwhile:
      rewriting.pending.reset();
      return Fail(std::string(kWrittenMeanwhileReason));
    case SaveOutcome::Kind::kNameChanged:
      rewriting.changed = saved->change;
      break;
  }
  return {};
}

// First the log is read and its new content written to a temporary file
// next to it, then that file takes the log's place. The operator is asked
// separately for each of the two steps. A changed name ends both at once;
// it is returned then. What the save adds for standard error goes there.
std::optional<NameChange> LoadAndSave(Console& console, Clock& clock,
                                      const std::string& direction,
                                      const std::string& path, PinnedLog& log) {
  Rewriting rewriting;
  RetryWhileLocked(console, clock, path, [&] { return Load(direction, log, rewriting); });
  // An empty log, or one the operator gave up loading, is left as it is.
  if (rewriting.changed || !rewriting.pending) return rewriting.changed;

  // Giving up here drops the temporary file; the log stays as it was.
  RetryWhileLocked(console, clock, path, [&] { return Save(direction, log, rewriting); });
  if (!rewriting.flushed.ok()) console.WriteErrorLine(rewriting.flushed.reason());
  return rewriting.changed;
}

// The message after LoadAndSave; a changed name is told on standard error.
Result<> Outcome(Console& console, const std::string& path,
                 const std::optional<NameChange>& changed) {
  if (!changed) return {};
  console.WriteErrorLine(NameChangeLine(path, *changed));
  return Fail(std::string(kLogNotProducedMessage));
}

}  // namespace

Result<> RewriteLog(LogFiles& files, Console& console, Clock& clock,
                    const std::string& direction, const std::string& path) {
  if (path.empty()) return Fail(std::string(kLogNotProducedMessage));
  Result<PinOutcome> pinned = files.Pin(path);
  if (!pinned.ok() || pinned->kind != PinOutcome::Kind::kPinned ||
      !pinned->log->existed())
    return Fail(std::string(kLogNotProducedMessage));
  return RewritePinnedLog(*pinned->log, console, clock, direction, path);
}

Result<> RewritePinnedLog(PinnedLog& log, Console& console, Clock& clock,
                          const std::string& direction, const std::string& path) {
  std::optional<NameChange> changed = LoadAndSave(console, clock, direction, path, log);
  if (Result<> removed = log.RemoveTemporary(); !removed.ok())
    console.WriteErrorLine(removed.reason());
  return Outcome(console, path, changed);
}

std::string NameChangeLine(const std::string& path, NameChange change) {
  switch (change) {
    case NameChange::kLeadsElsewhere:
      return FormatText(kNameLeadsElsewhereLine, {path});
    case NameChange::kReplaced:
      return FormatText(kNameReplacedLine, {path});
    case NameChange::kGone:
    case NameChange::kNone:  // not a change; never asked for
      break;
  }
  return FormatText(kNameGoneLine, {path});
}

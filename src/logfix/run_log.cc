#include "logfix/run_log.h"

#include "logfix/log_texts.h"
#include "logfix/rewrite_log.h"

LogBeforeRun NoteLogBeforeRun(LogFiles& files, const LogChoice& choice) {
  LogBeforeRun before;
  before.choice = choice;
  if (choice.kind != LogChoice::Kind::kOne || choice.path.empty()) return before;
  before.identity = files.Identify(choice.path);
  before.unidentified =
      !before.identity && files.Inspect(choice.path) == LogFiles::EntryKind::kRegularFile;
  return before;
}

std::string RewriteRunLog(LogFiles& files, Console& console, Clock& clock,
                          const std::string& direction, const LogBeforeRun& before) {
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
  return RewriteLog(files, console, clock, direction, choice.path);
}

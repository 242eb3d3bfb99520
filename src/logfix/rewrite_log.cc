#include "logfix/rewrite_log.h"

#include "logfix/log_text.h"
#include "logfix/log_texts.h"
#include "logfix/retry.h"

std::string RewriteLog(LogFiles& files, Console& console, const std::string& direction,
                       const ArgumentList& args) {
  if (args.FindName(kLogArgumentName) < 0) return std::string(kLogNotSpecifiedMessage);
  const std::string path = args.ValueOf(kLogArgumentName);
  if (path.empty() || files.Inspect(path) != LogFiles::EntryKind::kRegularFile) {
    return std::string(kLogNotProducedMessage);
  }

  LogBytes log;
  RetryWhileLocked(console, [&] { log = files.Load(path); });
  // An empty log, or one the operator gave up loading, is left as it is.
  if (log.size() == 0) return std::string();

  FilteredLog filtered = FilterLogInPlace(log.data(), log.size());
  RetryWhileLocked(console, [&] {
    files.Save(path, [&](ByteSink& sink) {
      WriteRewrittenLog(log.data(), filtered, direction, sink);
    });
  });
  return std::string();
}

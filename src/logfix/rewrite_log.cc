#include "logfix/rewrite_log.h"

#include <memory>
#include <string_view>

#include "logfix/log_text.h"
#include "logfix/log_texts.h"
#include "logfix/retry.h"

bool NamesALog(LogFiles& files, const std::string& path) {
  return !path.empty() && files.Inspect(path) == LogFiles::EntryKind::kRegularFile;
}

std::string RewriteLog(LogFiles& files, Console& console, Clock& clock,
                       const std::string& direction, const std::string& path) {
  if (!NamesALog(files, path)) return std::string(kLogNotProducedMessage);

  // First the log is read and its new content written to a temporary file
  // next to it, then that file takes the log's place. The operator is asked
  // separately for each of the two steps.
  std::unique_ptr<PendingLog> pending;
  RetryWhileLocked(console, clock, path, [&] {
    pending = files.Prepare(path, [&](LogSource& source, ByteSink& sink) {
      LogRewriter rewriter(direction, sink);
      for (std::string_view piece = source.Next(); !piece.empty(); piece = source.Next())
        rewriter.Feed(piece);
      return rewriter.Finish();
    });
  });
  // An empty log, or one the operator gave up loading, is left as it is.
  if (!pending) return std::string();

  // Giving up here drops the temporary file; the log stays as it was.
  RetryWhileLocked(console, clock, path, [&] { pending->Replace(); });
  return std::string();
}

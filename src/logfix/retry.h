#pragma once

#include <functional>

#include "platform/console.h"

// The operator's decision after a failed attempt on the log file.
enum class RetryAnswer : char {
  kNone = '?',        // not asked yet
  kYes = 'Y',         // try again, ask again after the next failure
  kNo = 'N',          // stop trying (also what a completed attempt leaves)
  kKeepTrying = 'T',  // try again, silently, until an attempt completes
};

// Writes the retry question, flushes standard output so the question is seen
// before the reply is read, and reads one line. The first character above
// blank decides, in either case: Y, T, or N for anything else, for a blank
// line and for the end of the input. Never answers kNone.
RetryAnswer AskRetry(Console& console);

// Runs `operation` until one attempt completes or the operator gives up. Any
// exception from an attempt is a failure, whatever its cause, and is never
// shown; after a failure the operator is asked, except under "T", where the
// next attempt follows at once. Console failures are not caught. The answer
// lives for this one call only.
void RetryWhileLocked(Console& console, const std::function<void()>& operation);

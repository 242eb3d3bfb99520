#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "platform/clock.h"
#include "platform/console.h"

// The operator's decision after a failed attempt on the log file.
enum class RetryAnswer : char {
  kNone = '?',        // not asked yet
  kYes = 'Y',         // try again, ask again after the next failure
  kNo = 'N',          // stop trying (also what a completed attempt leaves)
  kKeepTrying = 'T',  // try again, silently, until an attempt completes
  kInputEnded = 'E',  // standard input ended before a reply: as N, since
                      // nobody can answer (a batch job's empty input)
};

// Writes the retry question, flushes standard output so the question is seen
// before the reply is read, and reads one line. The first character above
// blank decides, in either case: Y, T, or N for anything else and for a blank
// line; kInputEnded at the end of the input. Never answers kNone.
RetryAnswer AskRetry(Console& console);

// Runs `operation` until one attempt completes or the operator gives up.
// Every Failure of an attempt counts alike, whatever its cause, and so does
// an attempt that runs out of memory (its reason "out of memory"); standard
// output never shows the cause. A failure is first tried again silently for
// a short grace period (RetryPacing); only then is the operator asked. After
// "Y" the next attempt follows at once, and its failure again gets a grace
// period before the question comes back.
// After "T" the attempts follow at growing pauses of at most a second.
//
// The cause goes to standard error, naming `log_path` and the system's
// reason: once before every question, and under "T" again only when the
// reason changes; never for a silent attempt. Giving up adds a line saying
// that the log was left as the utility wrote it, and why when standard input
// ended (kInputEndedLine). Console failures are not
// caught. The answer lives for this one call only.
void RetryWhileLocked(Console& console, Clock& clock, std::string_view log_path,
                      const std::function<Result<>()>& operation);

#include "logfix/retry.h"

#include <new>
#include <string>

#include "base/case_fold.h"
#include "base/text_format.h"
#include "logfix/logfix_texts.h"
#include "logfix/retry_pacing.h"

RetryAnswer AskRetry(Console& console) {
  console.Write(kRetryPrompt);
  console.Flush();
  std::string reply;
  if (!console.ReadLine(&reply)) return RetryAnswer::kInputEnded;
  for (char c : reply) {
    if (static_cast<unsigned char>(c) <= 32) continue;
    switch (AsciiUpper(c)) {
      case 'Y':
        return RetryAnswer::kYes;
      case 'T':
        return RetryAnswer::kKeepTrying;
      default:
        return RetryAnswer::kNo;
    }
  }
  return RetryAnswer::kNo;
}

namespace {

void WriteCause(Console& console, std::string_view log_path, const std::string& reason) {
  console.WriteErrorLine(FormatText(kCauseLine, {log_path, reason}));
}

void WriteGivenUp(Console& console, std::string_view log_path, RetryAnswer answer) {
  console.WriteErrorLine(FormatText(
      answer == RetryAnswer::kInputEnded ? kInputEndedLine : kGivenUpLine, {log_path}));
}

// One attempt: done, or why not. Out of memory in the attempt is a failure
// like any other, tried again.
Result<> Attempt(const std::function<Result<>()>& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return Fail(std::string(kOutOfMemoryReason));
  }
}

}  // namespace

void RetryWhileLocked(Console& console, Clock& clock, std::string_view log_path,
                      const std::function<Result<>()>& operation) {
  RetryAnswer answer = RetryAnswer::kNone;
  RetryPacing pacing(clock);
  std::string shown_reason;  // the reason on standard error last
  for (;;) {
    Result<> attempt = Attempt(operation);
    if (attempt.ok()) return;
    const std::string& reason = attempt.reason();

    if (answer == RetryAnswer::kKeepTrying) {
      if (reason != shown_reason) {
        WriteCause(console, log_path, reason);
        shown_reason = reason;
      }
      pacing.WaitToKeepTrying();
      continue;
    }
    if (pacing.WaitInGrace()) continue;

    WriteCause(console, log_path, reason);
    shown_reason = reason;
    answer = AskRetry(console);
    if (answer == RetryAnswer::kNo || answer == RetryAnswer::kInputEnded) {
      WriteGivenUp(console, log_path, answer);
      return;
    }
    if (answer == RetryAnswer::kYes) pacing.StartNewGrace();
    if (answer == RetryAnswer::kKeepTrying) pacing.StartKeepTrying();
  }
}

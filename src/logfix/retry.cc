#include "logfix/retry.h"

#include <exception>
#include <string>

#include "logfix/log_texts.h"
#include "platform/case_fold.h"

RetryAnswer AskRetry(Console& console) {
  console.Write(kRetryPrompt);
  console.Flush();
  std::string reply;
  if (!console.ReadLine(&reply)) return RetryAnswer::kNo;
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

void RetryWhileLocked(Console& console, const std::function<void()>& operation) {
  RetryAnswer answer = RetryAnswer::kNone;
  for (;;) {
    bool completed = false;
    try {
      operation();
      completed = true;
    } catch (const std::exception&) {
      // Every failure counts as a held file; its cause is not shown.
    }
    if (completed) return;
    if (answer != RetryAnswer::kKeepTrying) answer = AskRetry(console);
    if (answer == RetryAnswer::kNo) return;
  }
}

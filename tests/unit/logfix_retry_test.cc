// The locked-file question and the retry loop, with a scripted console and a
// scripted operation.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "fakes/scripted_console.h"
#include "logfix/log_texts.h"
#include "logfix/retry.h"
#include "platform/platform_error.h"

namespace {

TEST(AskRetry, WritesThePromptAndFlushesBeforeReading) {
  ScriptedConsole console({"y"});
  EXPECT_EQ(AskRetry(console), RetryAnswer::kYes);
  EXPECT_EQ(console.output,
            "\r\n\r\nLog file is locked by other process.\r\n"
            "Try again? (Y - Yes, N - No, T - Keep trying) ");
  EXPECT_EQ(console.output.size(), 88u);
  EXPECT_EQ(console.reads, 1);
  EXPECT_EQ(console.reads_before_flush, 0);
}

TEST(AskRetry, FirstCharacterAboveBlankDecides) {
  struct Case {
    std::optional<std::string> reply;
    RetryAnswer answer;
  } cases[] = {
      {"Y", RetryAnswer::kYes},
      {"y", RetryAnswer::kYes},
      {"yes", RetryAnswer::kYes},
      {"  Y  ", RetryAnswer::kYes},
      {"\t\x01\x1f y", RetryAnswer::kYes},
      {"Yn", RetryAnswer::kYes},
      {"T", RetryAnswer::kKeepTrying},
      {"t", RetryAnswer::kKeepTrying},
      {" try harder", RetryAnswer::kKeepTrying},
      {"N", RetryAnswer::kNo},
      {"n", RetryAnswer::kNo},
      {"ny", RetryAnswer::kNo},
      {"x", RetryAnswer::kNo},
      {"1", RetryAnswer::kNo},
      {"?", RetryAnswer::kNo},
      {".y", RetryAnswer::kNo},
      {"\xA0y", RetryAnswer::kNo},  // above 32: not blank
      {"", RetryAnswer::kNo},
      {"   \t ", RetryAnswer::kNo},
      {std::nullopt, RetryAnswer::kNo},  // end of input
  };
  for (const Case& c : cases) {
    ScriptedConsole console({c.reply});
    EXPECT_EQ(AskRetry(console), c.answer) << testing::PrintToString(c.reply);
  }
}

// An operation that fails or completes by a script ('F' fails, 'C' completes;
// past the script it fails).
struct ScriptedOperation {
  std::string script;
  int attempts = 0;
  void operator()() {
    char step = attempts < static_cast<int>(script.size()) ? script[attempts] : 'F';
    ++attempts;
    if (step != 'C') throw PlatformError("held");
  }
};

TEST(RetryWhileLocked, StateMachine) {
  struct Case {
    const char* name;
    std::string outcomes;
    std::deque<std::optional<std::string>> replies;
    int attempts;
    int prompts;
  } cases[] = {
      {"completes at once: silent", "C", {}, 1, 0},
      {"fails, N", "FC", {"N"}, 1, 1},
      {"fails, end of input", "FC", {std::nullopt}, 1, 1},
      {"fails, blank line gives up", "FC", {"  "}, 1, 1},
      {"fails, Y, completes", "FC", {"Y"}, 2, 1},
      {"Y asks again after each failure", "FFFC", {"y", "Y", "yes"}, 4, 3},
      {"Y then N", "FFC", {"Y", "n"}, 2, 2},
      {"T retries silently until done", "FFFFFC", {"T"}, 6, 1},
      {"Y then T", "FFFFC", {"Y", "t"}, 5, 2},
  };
  for (const Case& c : cases) {
    ScriptedConsole console(c.replies);
    ScriptedOperation op{c.outcomes};
    RetryWhileLocked(console, [&] { op(); });
    EXPECT_EQ(op.attempts, c.attempts) << c.name;
    EXPECT_EQ(console.reads, c.prompts) << c.name;
    std::string prompts;
    for (int i = 0; i < c.prompts; ++i) prompts += kRetryPrompt;
    EXPECT_EQ(console.output, prompts) << c.name;
  }
}

TEST(RetryWhileLocked, AnyFailureCountsAndTheAnswerDoesNotCarryOver) {
  ScriptedConsole console({"T", std::nullopt});
  int attempts = 0;
  RetryWhileLocked(console, [&] {
    if (++attempts < 3) throw std::bad_alloc();
  });
  EXPECT_EQ(attempts, 3);
  // A new call starts without an answer: its first failure asks again.
  int second = 0;
  RetryWhileLocked(console, [&] {
    ++second;
    throw PlatformError("held");
  });
  EXPECT_EQ(second, 1);
  EXPECT_EQ(console.reads, 2);
}

TEST(RetryWhileLocked, ConsoleFailureEndsTheLoop) {
  struct BrokenConsole : ScriptedConsole {
    bool ReadLine(std::string*) override { throw PlatformError("stdin broken"); }
  } console;
  int attempts = 0;
  EXPECT_THROW(RetryWhileLocked(console,
                                [&] {
                                  ++attempts;
                                  throw PlatformError("held");
                                }),
               PlatformError);
  EXPECT_EQ(attempts, 1);
}

}  // namespace

// The locked-file question and the retry loop, with a scripted console, a
// scripted operation and a clock that never really waits.

#include "logfix/retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "logfix/logfix_texts.h"
#include "platform/platform_error.h"
#include "support/fake_clock.h"
#include "support/scripted_console.h"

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
      {std::nullopt, RetryAnswer::kInputEnded},  // end of input
  };
  for (const Case& c : cases) {
    ScriptedConsole console({c.reply});
    EXPECT_EQ(AskRetry(console), c.answer) << testing::PrintToString(c.reply);
  }
}

using Ms = Clock::Duration;

constexpr std::string_view kLogPath = "/logs/export.log";

std::string Cause(const std::string& reason) {
  return "cannot rewrite log file " + std::string(kLogPath) + ": " + reason;
}
const std::string kGivenUp =
    "given up: log file " + std::string(kLogPath) + " was left as the utility wrote it";
const std::string kGivenUpAtEndOfInput =
    "given up: standard input has ended (or cannot be read), so nobody can answer the "
    "question; log file /logs/export.log was left as the utility wrote it";

// An operation that fails with a reason taken from a script, or completes
// ('C'). Past the script it fails with the last reason.
struct ScriptedOperation {
  std::vector<std::string> script;
  int attempts = 0;
  Result<> operator()() {
    std::string step = script.empty() ? "held" : script[std::min(attempts, Last())];
    ++attempts;
    if (step != "C") return Fail(step);
    return {};
  }
  int Last() const { return static_cast<int>(script.size()) - 1; }
};

// Runs RetryWhileLocked on a fake clock with an operation that fails `fails`
// times (-1: always) and completes then.
struct Loop {
  explicit Loop(std::deque<std::optional<std::string>> replies)
      : console(std::move(replies)) {}
  void Run(int fails) {
    RetryWhileLocked(console, clock, kLogPath, [&]() -> Result<> {
      ++attempts;
      if (fails < 0 || attempts <= fails) return Fail("held by another process");
      return {};
    });
  }
  ScriptedConsole console;
  FakeClock clock;
  int attempts = 0;
};

// The number of attempts the grace period allows when attempts take no time.
int GraceAttempts() {
  Loop loop({"N"});
  loop.Run(-1);
  return loop.attempts;
}

TEST(RetryWhileLocked, GraceRetriesSilentlyForAboutTwoSecondsFirst) {
  Loop loop({"N"});
  loop.Run(-1);
  // Growing pauses from 50 ms; the last one cut to end the grace at 2 s.
  EXPECT_EQ(loop.clock.pauses,
            (std::vector<Ms>{Ms(50), Ms(100), Ms(200), Ms(400), Ms(800), Ms(450)}));
  EXPECT_EQ(loop.attempts, 7);
  EXPECT_EQ(loop.console.output, kRetryPrompt);
  // The cause once, before the question, then the line about giving up.
  EXPECT_EQ(loop.console.error_lines,
            (std::vector<std::string>{Cause("held by another process"), kGivenUp}));
  EXPECT_EQ(loop.console.error_lines_at, (std::vector<size_t>{0, kRetryPrompt.size()}));
}

TEST(RetryWhileLocked, SlowAttemptsDoNotStretchTheGrace) {
  // Each attempt itself takes 700 ms: the grace still ends once 2 s have
  // passed since the first failure.
  ScriptedConsole console({"N"});
  FakeClock clock;
  int attempts = 0;
  Ms first_failure{0}, asked{0};
  console.before_read = [&] { asked = clock.now; };
  RetryWhileLocked(console, clock, kLogPath, [&]() -> Result<> {
    if (++attempts == 1) first_failure = clock.now + Ms(700);
    clock.now += Ms(700);
    return Fail("held by another process");
  });
  EXPECT_GE(asked - first_failure, Ms(2000));
  EXPECT_LE(asked - first_failure, Ms(2000) + Ms(700));
  EXPECT_EQ(console.reads, 1);
}

TEST(RetryWhileLocked, YesIsFollowedByTheSameGraceBeforeTheNextQuestion) {
  // An operator (or `yes`) answering Y at once to a hold that never ends:
  // the attempt after each answer comes at once, and its failure gets the
  // whole grace again, so the question comes about once per grace period.
  Loop loop({"Y", "y", "N"});
  std::vector<Ms> asked_at;
  loop.console.before_read = [&] { asked_at.push_back(loop.clock.now); };
  loop.Run(-1);
  const std::vector<Ms> grace{Ms(50), Ms(100), Ms(200), Ms(400), Ms(800), Ms(450)};
  std::vector<Ms> pauses;
  for (int i = 0; i < 3; ++i) pauses.insert(pauses.end(), grace.begin(), grace.end());
  EXPECT_EQ(loop.clock.pauses, pauses);
  ASSERT_EQ(asked_at.size(), 3u);
  EXPECT_EQ(asked_at[1] - asked_at[0], Ms(2000));
  EXPECT_EQ(asked_at[2] - asked_at[1], Ms(2000));
  EXPECT_EQ(loop.attempts, 3 * GraceAttempts());
}

TEST(RetryWhileLocked, HoldShorterThanTheGraceNeverReachesTheOperator) {
  for (int fails : {1, 2, 5, GraceAttempts() - 1}) {
    Loop loop({});
    loop.Run(fails);
    EXPECT_EQ(loop.attempts, fails + 1) << fails;
    EXPECT_EQ(loop.console.output, "") << fails;
    EXPECT_EQ(loop.console.reads, 0) << fails;
    EXPECT_TRUE(loop.console.error_lines.empty()) << fails;
  }
}

TEST(RetryWhileLocked, KeepTryingPausesGrowToOneSecond) {
  const int grace = GraceAttempts();
  Loop loop({"T"});
  loop.Run(grace + 12);
  ASSERT_EQ(loop.attempts, grace + 13);
  std::vector<Ms> after_t(loop.clock.pauses.begin() + (grace - 1),
                          loop.clock.pauses.end());
  // The first attempt after "T" follows at once; then 50 ms doubling to 1 s.
  EXPECT_EQ(after_t, (std::vector<Ms>{Ms(50), Ms(100), Ms(200), Ms(400), Ms(800),
                                      Ms(1000), Ms(1000), Ms(1000), Ms(1000), Ms(1000),
                                      Ms(1000), Ms(1000)}));
  EXPECT_EQ(loop.console.output, kRetryPrompt);
  EXPECT_EQ(loop.console.error_lines,
            std::vector<std::string>{Cause("held by another process")});
}

TEST(RetryWhileLocked, CauseOncePerQuestionAndAgainWhenItChanges) {
  const int grace = GraceAttempts();
  std::vector<std::string> script(grace, "held by another process");
  // After Y: a different reason through a new grace, asked again.
  script.insert(script.end(), grace, "No space left on device");
  // After T: the same reason, then a change, the same again, back, done.
  for (const char* r :
       {"No space left on device", "No space left on device", "Permission denied",
        "Permission denied", "No space left on device", "C"})
    script.push_back(r);
  ScriptedConsole console({"Y", "T"});
  FakeClock clock;
  ScriptedOperation op{script};
  RetryWhileLocked(console, clock, kLogPath, [&] { return op(); });
  EXPECT_EQ(op.attempts, static_cast<int>(script.size()));
  EXPECT_EQ(console.output, std::string(kRetryPrompt) + std::string(kRetryPrompt));
  EXPECT_EQ(console.error_lines,
            (std::vector<std::string>{
                Cause("held by another process"), Cause("No space left on device"),
                Cause("Permission denied"), Cause("No space left on device")}));
}

TEST(RetryWhileLocked, SameCauseIsShownAgainWithEveryQuestion) {
  Loop loop({"y", "Y", "n"});
  loop.Run(-1);
  EXPECT_EQ(loop.console.reads, 3);
  EXPECT_EQ(loop.console.error_lines,
            (std::vector<std::string>{Cause("held by another process"),
                                      Cause("held by another process"),
                                      Cause("held by another process"), kGivenUp}));
}

TEST(RetryWhileLocked, StateMachine) {
  const int g = GraceAttempts();
  struct Case {
    const char* name;
    int fails;  // -1: always
    std::deque<std::optional<std::string>> replies;
    int attempts;
    int prompts;
    bool given_up;
  } cases[] = {
      {"completes at once: silent", 0, {}, 1, 0, false},
      {"fails, N", -1, {"N"}, g, 1, true},
      {"fails, end of input", -1, {std::nullopt}, g, 1, true},
      {"fails, blank line gives up", -1, {"  "}, g, 1, true},
      {"fails, Y, completes", g, {"Y"}, g + 1, 1, false},
      {"Y, hold ends within the new grace: asked once", g + 2, {"Y"}, g + 3, 1, false},
      {"Y asks again after each grace", 3 * g, {"y", "Y", "yes"}, 3 * g + 1, 3, false},
      {"Y then N", -1, {"Y", "n"}, 2 * g, 2, true},
      {"Y then end of input", -1, {"Y", std::nullopt}, 2 * g, 2, true},
      {"T retries silently until done", g + 4, {"T"}, g + 5, 1, false},
      {"Y then T", 2 * g + 3, {"Y", "t"}, 2 * g + 4, 2, false},
  };
  for (const Case& c : cases) {
    Loop loop(c.replies);
    loop.Run(c.fails);
    EXPECT_EQ(loop.attempts, c.attempts) << c.name;
    EXPECT_EQ(loop.console.reads, c.prompts) << c.name;
    std::string prompts;
    for (int i = 0; i < c.prompts; ++i) prompts += kRetryPrompt;
    EXPECT_EQ(loop.console.output, prompts) << c.name;
    // The end of the input is named as the reason; any other giving up is
    // the operator's.
    const std::string last = loop.console.error_lines.empty()
                                 ? std::string()
                                 : loop.console.error_lines.back();
    const bool input_ended = !c.replies.empty() && !c.replies.back().has_value();
    EXPECT_EQ(last == (input_ended ? kGivenUpAtEndOfInput : kGivenUp), c.given_up)
        << c.name << ": " << last;
  }
}

TEST(RetryWhileLocked, AnyFailureCountsAndTheAnswerDoesNotCarryOver) {
  ScriptedConsole console({"T", std::nullopt});
  FakeClock clock;
  const int grace = GraceAttempts();
  int attempts = 0;
  RetryWhileLocked(console, clock, kLogPath, [&]() -> Result<> {
    if (++attempts < grace + 3) throw std::bad_alloc();
    return {};
  });
  EXPECT_EQ(attempts, grace + 3);
  EXPECT_EQ(console.error_lines, std::vector<std::string>{Cause("out of memory")});
  // A new call starts without an answer: once its grace is over it asks again.
  int second = 0;
  RetryWhileLocked(console, clock, kLogPath, [&]() -> Result<> {
    ++second;
    return Fail("held");
  });
  EXPECT_EQ(second, grace);
  EXPECT_EQ(console.reads, 2);
  EXPECT_EQ(console.error_lines.at(1), Cause("held"));
}

TEST(RetryWhileLocked, ConsoleFailureEndsTheLoop) {
  struct BrokenConsole : ScriptedConsole {
    bool ReadLine(std::string*) override { throw PlatformError("stdin broken"); }
  } console;
  FakeClock clock;
  int attempts = 0;
  EXPECT_THROW(RetryWhileLocked(console, clock, kLogPath,
                                [&]() -> Result<> {
                                  ++attempts;
                                  return Fail("held");
                                }),
               PlatformError);
  EXPECT_EQ(attempts, GraceAttempts());
}

}  // namespace

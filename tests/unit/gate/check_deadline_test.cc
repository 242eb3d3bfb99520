#include "gate/check_deadline.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_deadline.h"
#include "support/scripted_console.h"

namespace {

using Events = std::vector<std::string>;

TEST(CheckWithinDeadlineTest, CheckRunsArmedForSixtySeconds) {
  FakeDeadline deadline;
  ScriptedConsole console;
  console.Write("banner\r\n");
  bool armed_during_check = false;
  size_t flushed_before_check = 0;
  CheckAnswer result = CheckWithinDeadline(deadline, console, [&] {
    armed_during_check = deadline.armed;
    flushed_before_check = console.flushed;
    deadline.events.push_back("check");
    return CheckAnswer{Fail("refused"), {"why"}};
  });
  EXPECT_EQ(result.verdict.reason(), "refused");
  EXPECT_EQ(result.error_lines, std::vector<std::string>{"why"});
  EXPECT_EQ(deadline.events, (Events{"arm", "check", "disarm"}));
  EXPECT_TRUE(armed_during_check);
  // What was written goes out before: the deadline's line must not pass it.
  EXPECT_EQ(flushed_before_check, console.output.size());
  EXPECT_EQ(deadline.limit, std::chrono::seconds(60));
  EXPECT_EQ(deadline.line,
            "The privilege check did not finish within 60 s: nothing was started.\r\n");
  EXPECT_EQ(deadline.exit_status, 0);  // as after the check's other failures
}

TEST(CheckWithinDeadlineTest, DisarmedWhenTheCheckPassesOrThrows) {
  FakeDeadline deadline;
  ScriptedConsole console;
  EXPECT_EQ(CheckWithinDeadline(deadline, console, [] { return CheckAnswer(); })
                .verdict.reason(),
            "");
  EXPECT_FALSE(deadline.armed);
  EXPECT_THROW(
      CheckWithinDeadline(deadline, console,
                          []() -> CheckAnswer { throw std::runtime_error("x"); }),
      std::runtime_error);
  EXPECT_FALSE(deadline.armed);
  EXPECT_EQ(deadline.events, (Events{"arm", "disarm", "arm", "disarm"}));
}

TEST(CheckWithinDeadlineTest, MessageNamesTheLimit) {
  EXPECT_EQ(CheckDeadlineMessage(),
            "The privilege check did not finish within 60 s: nothing was started.");
}

}  // namespace

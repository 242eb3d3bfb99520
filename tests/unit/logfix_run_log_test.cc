// This run's log: which LOG is rewritten, and only when the utility wrote it
// in this run (its identity changed since before the utility started) and
// did not report failure; the claim that keeps other runs off it.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_log_claims.h"
#include "fakes/fake_log_files.h"
#include "fakes/scripted_console.h"
#include "logfix/run_log.h"

namespace {

const std::string kStale = "EXP-00091: x\nExport terminated with warnings.\n";
const std::string kFresh = "EXP-00091: y\nExport terminated with warnings.\n";
const std::string kSaved = "Export terminated successfully without warnings.\r\n";

LogChoice One(const std::string& path) {
  LogChoice choice;
  choice.kind = LogChoice::Kind::kOne;
  choice.path = path;
  return choice;
}

class RunLogTest : public testing::Test {
 protected:
  // Notes the log, lets `utility` act on the files, then rewrites.
  std::string Run(const LogChoice& choice, const std::function<void()>& utility) {
    LogBeforeRun before = NoteLogBeforeRun(files, claims, console, choice);
    utility();
    return RewriteRunLog(files, console, clock, "EXP", before, ended);
  }

  FakeLogFiles files;
  FakeLogClaims claims;
  ScriptedConsole console;
  FakeClock clock;
  ToolOutcome ended;  // ended by itself, status 0
};

TEST_F(RunLogTest, OnlyALogWrittenInThisRunIsRewritten) {
  struct Case {
    const char* label;
    bool existed;
    std::function<void(FakeLogFiles&)> utility;
    std::string message;
    std::string after;  // the log's content afterwards; "-" for no file
    bool reason;        // a reason line on standard error
  } cases[] = {
      {"created", false, [](FakeLogFiles& f) { f.files["x.log"] = kFresh; }, "", kSaved,
       false},
      {"rewritten, other size", true,
       [](FakeLogFiles& f) { f.files["x.log"] = "Export terminated.\n"; }, "", kSaved,
       false},
      {"rewritten, same size", true,
       [](FakeLogFiles& f) {
         f.files["x.log"] = kFresh;
         ++f.versions["x.log"];
       },
       "", kSaved, false},
      {"untouched", true, [](FakeLogFiles&) {}, "Log file not produced.", kStale, true},
      {"never there", false, [](FakeLogFiles&) {}, "Log file not produced.", "-", false},
      {"removed", true, [](FakeLogFiles& f) { f.files.erase("x.log"); },
       "Log file not produced.", "-", false},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole();
    claims = FakeLogClaims();
    if (c.existed) files.files["x.log"] = kStale;
    std::string message = Run(One("x.log"), [&] { c.utility(files); });
    EXPECT_EQ(message, c.message) << c.label;
    auto log = files.files.find("x.log");
    EXPECT_EQ(log == files.files.end() ? "-" : log->second, c.after) << c.label;
    EXPECT_EQ(console.error_lines.size(), c.reason ? 1u : 0u) << c.label;
    if (c.reason) {
      EXPECT_EQ(console.error_lines[0],
                "log file x.log is unchanged since before the utility started, so this "
                "run did not write it; it was left as it is");
      EXPECT_EQ(files.load_attempts, 0) << c.label;
    }
  }
}

TEST_F(RunLogTest, NoLogOrSeveralLogsTouchNothing) {
  files.files["x.log"] = kStale;
  LogChoice none;
  EXPECT_EQ(Run(none, [&] { files.files["x.log"] = kFresh; }), "Log file not specified.");
  EXPECT_TRUE(console.error_lines.empty());

  LogChoice several;
  several.kind = LogChoice::Kind::kSeveral;
  several.reason = "LOG is given 2 times";
  EXPECT_EQ(Run(several, [&] { files.files["x.log"] = kStale; }),
            "Log file not produced.");
  EXPECT_EQ(console.error_lines, std::vector<std::string>{"LOG is given 2 times"});

  EXPECT_EQ(files.identifications, 0);
  EXPECT_EQ(files.load_attempts, 0);
  EXPECT_EQ(files.files["x.log"], kStale);
}

TEST_F(RunLogTest, ALogWhoseIdentityCouldNotBeTakenIsLeftAlone) {
  files.files["x.log"] = kStale;
  files.unidentifiable.insert("x.log");
  EXPECT_EQ(Run(One("x.log"),
                [&] {
                  files.unidentifiable.clear();
                  files.files["x.log"] = kFresh;
                }),
            "Log file not produced.");
  EXPECT_EQ(files.files["x.log"], kFresh);
  EXPECT_EQ(files.load_attempts, 0);
  ASSERT_EQ(console.error_lines.size(), 1u);
  EXPECT_EQ(console.error_lines[0],
            "log file x.log could not be examined before the utility started, so whether "
            "this run wrote it is unknown; it was left as it is");
}

TEST_F(RunLogTest, AnEmptyLogValueIsNotProduced) {
  EXPECT_EQ(Run(One(""), [] {}), "Log file not produced.");
  EXPECT_EQ(files.identifications, 0);
}

// The utility's verdict (UtilityReportedFailure): where the exit status is
// one, a failed run's log stays exactly as the utility wrote it, with the
// status on standard error; where it is none, the log decides. A log the
// utility did not write, or no single LOG, is told as always.
TEST_F(RunLogTest, TheUtilitysVerdictCounts) {
  enum Log { kWritten, kUntouched, kNeverThere };
  struct Case {
    const char* label;
    bool verdict;  // the status is one (POSIX)
    int status;
    Log log;
    std::string message;
    std::string after;  // "-" for no file
    std::vector<std::string> error_lines;
  };
  const std::string failed =
      " (terminated unsuccessfully): log file x.log was left as the utility wrote it";
  const std::string unchanged =
      "log file x.log is unchanged since before the utility started, so this run did not "
      "write it; it was left as it is";
  const Case cases[] = {
      {"success", true, 0, kWritten, "", kSaved, {}},
      {"failure",
       true,
       1,
       kWritten,
       "",
       kFresh,
       {"the utility ended with exit status 1" + failed}},
      {"failure 255",
       true,
       255,
       kWritten,
       "",
       kFresh,
       {"the utility ended with exit status 255" + failed}},
      {"no verdict, 1", false, 1, kWritten, "", kSaved, {}},
      {"no verdict, 3", false, 3, kWritten, "", kSaved, {}},
      {"failure, log untouched",
       true,
       1,
       kUntouched,
       "Log file not produced.",
       kStale,
       {unchanged}},
      {"failure, no log", true, 1, kNeverThere, "Log file not produced.", "-", {}},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole();
    ended = ToolOutcome();
    ended.status_is_verdict = c.verdict;
    ended.exit_status = c.status;
    if (c.log == kUntouched) files.files["x.log"] = kStale;
    std::string message = Run(One("x.log"), [&] {
      if (c.log == kWritten) files.files["x.log"] = kFresh;
    });
    EXPECT_EQ(message, c.message) << c.label;
    auto log = files.files.find("x.log");
    EXPECT_EQ(log == files.files.end() ? "-" : log->second, c.after) << c.label;
    EXPECT_EQ(console.error_lines, c.error_lines) << c.label;
    if (c.after != kSaved) {
      EXPECT_EQ(files.load_attempts, 0) << c.label;
    }
  }
}

TEST_F(RunLogTest, AFailedUtilityWithoutASingleLogIsToldAsAlways) {
  ended.status_is_verdict = true;
  ended.exit_status = 1;
  EXPECT_EQ(Run(LogChoice(), [] {}), "Log file not specified.");
  LogChoice several;
  several.kind = LogChoice::Kind::kSeveral;
  several.reason = "LOG is given 2 times";
  EXPECT_EQ(Run(several, [] {}), "Log file not produced.");
  EXPECT_EQ(console.error_lines, std::vector<std::string>{"LOG is given 2 times"});
}

TEST_F(RunLogTest, TheLogIsClaimedBeforeTheUtilityAndUntilTheRunLetsGo) {
  // A log that exists and one that the utility is yet to create.
  for (bool exists : {true, false}) {
    files = FakeLogFiles();
    claims = FakeLogClaims();
    if (exists) files.files["x.log"] = kStale;
    {
      LogBeforeRun before = NoteLogBeforeRun(files, claims, console, One("x.log"));
      EXPECT_EQ(before.refusal, "") << exists;
      EXPECT_EQ(claims.held, std::set<std::string>{"x.log"}) << exists;
      files.files["x.log"] = kFresh;
      ++files.versions["x.log"];
      EXPECT_EQ(RewriteRunLog(files, console, clock, "EXP", before, ended), "");
      EXPECT_EQ(files.files["x.log"], kSaved);
      EXPECT_EQ(claims.held.size(), 1u) << "held through the rewrite";
    }
    EXPECT_TRUE(claims.held.empty()) << exists;
  }
  EXPECT_TRUE(console.error_lines.empty());
}

TEST_F(RunLogTest, ALogHeldByAnotherRunOrUnclaimableStartsNothing) {
  struct Case {
    const char* label;
    std::function<void(FakeLogClaims&)> arrange;
    std::string error_line;
  } cases[] = {
      {"held, process known", [](FakeLogClaims& c) { c.held_by["x.log"] = 4321; },
       "log file x.log is being written by another run (process 4321): nothing was "
       "started"},
      {"held, process unknown", [](FakeLogClaims& c) { c.held_by["x.log"] = 0; },
       "log file x.log is being written by another run: nothing was started"},
      {"cannot claim",
       [](FakeLogClaims& c) { c.failures["x.log"] = "No such file or directory"; },
       "cannot claim log file x.log for this run: No such file or directory: nothing "
       "was started"},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    claims = FakeLogClaims();
    console = ScriptedConsole();
    files.files["x.log"] = kStale;
    c.arrange(claims);
    LogBeforeRun before = NoteLogBeforeRun(files, claims, console, One("x.log"));
    EXPECT_EQ(before.refusal, "Log file not produced.") << c.label;
    EXPECT_EQ(console.error_lines, std::vector<std::string>{c.error_line}) << c.label;
    EXPECT_EQ(before.claim, nullptr) << c.label;
    EXPECT_EQ(files.identifications, 0) << c.label;
    EXPECT_EQ(files.files["x.log"], kStale) << c.label;
  }
}

TEST_F(RunLogTest, OnlyALogThisRunCouldRewriteIsClaimed) {
  files.others.insert("/dev/null");
  LogChoice several;
  several.kind = LogChoice::Kind::kSeveral;
  for (const LogChoice& choice : {LogChoice(), several, One(""), One("/dev/null")}) {
    LogBeforeRun before = NoteLogBeforeRun(files, claims, console, choice);
    EXPECT_EQ(before.refusal, "") << choice.path;
  }
  EXPECT_TRUE(claims.attempts.empty());
  EXPECT_TRUE(console.error_lines.empty());
}

}  // namespace

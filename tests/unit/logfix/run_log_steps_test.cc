// This run's log: which LOG is rewritten, and only when the utility wrote it
// in this run (its identity changed since before the utility started) and
// did not report failure; the claim that keeps other runs off it.

#include "logfix/run_log_steps.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/fake_log_files.h"
#include "support/scripted_console.h"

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
    Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, choice);
    utility();
    if (!before.ok()) return before.reason();
    return RewriteRunLog(console, clock, "EXP", *before, ended).reason();
  }

  FakeLogFiles files;
  FakeClaims& claims = files.claims;
  ScriptedConsole console;
  FakeClock clock;
  ToolOutcome ended;  // ended by itself, status 0
};

const std::string kUnchanged =
    "log file x.log is unchanged since before the utility started, so this run did not "
    "write it; it was left as it is";
const std::string kReplacedLine =
    "log file x.log was replaced by another file since the utility started; every file "
    "was left as it is";
const std::string kGoneLine =
    "log file x.log was removed or renamed since the utility started; every file was "
    "left as it is";
const std::string kElsewhereLine =
    "log file x.log leads elsewhere than when the utility started (a link or directory "
    "on its way was changed); every file was left as it is";

TEST_F(RunLogTest, OnlyALogWrittenInThisRunIsRewritten) {
  struct Case {
    const char* label;
    bool existed;
    std::function<void(FakeLogFiles&)> utility;
    std::string message;
    std::string after;  // the log's content afterwards; "-" for no file
    std::string error;  // the line on standard error; empty for none
  } cases[] = {
      {"created", false, [](FakeLogFiles& f) { f.files["x.log"] = kFresh; }, "", kSaved,
       ""},
      {"rewritten, other size", true,
       [](FakeLogFiles& f) { f.files["x.log"] = "Export terminated.\n"; }, "", kSaved,
       ""},
      {"rewritten, same size", true,
       [](FakeLogFiles& f) {
         f.files["x.log"] = kFresh;
         ++f.versions["x.log"];
       },
       "", kSaved, ""},
      {"untouched", true, [](FakeLogFiles&) {}, "Log file not produced.", kStale,
       kUnchanged},
      // The log made for the utility goes again when it stays empty.
      {"never there", false, [](FakeLogFiles&) {}, "Log file not produced.", "-", ""},
      {"opened, nothing written", false, [](FakeLogFiles& f) { ++f.versions["x.log"]; },
       "Log file not produced.", "-", ""},
      {"removed", true, [](FakeLogFiles& f) { f.files.erase("x.log"); },
       "Log file not produced.", "-", kGoneLine},
      {"made, then removed", false, [](FakeLogFiles& f) { f.files.erase("x.log"); },
       "Log file not produced.", "-", kGoneLine},
      // Another file took the name (mv, sed -i): neither is touched.
      {"replaced", true,
       [](FakeLogFiles& f) {
         f.files["x.log"] = kFresh;
         f.Replace("x.log", "someone else's\n");
       },
       "Log file not produced.", "someone else's\n", kReplacedLine},
      {"made, then replaced", false,
       [](FakeLogFiles& f) {
         f.files["x.log"] = kFresh;
         f.Replace("x.log", "");
       },
       "Log file not produced.", "", kReplacedLine},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole();
    claims = FakeClaims();
    if (c.existed) files.files["x.log"] = kStale;
    bool there_for_the_utility = false;
    std::string message = Run(One("x.log"), [&] {
      there_for_the_utility = files.files.count("x.log") > 0;
      c.utility(files);
    });
    EXPECT_TRUE(there_for_the_utility) << c.label;
    EXPECT_EQ(message, c.message) << c.label;
    auto log = files.files.find("x.log");
    EXPECT_EQ(log == files.files.end() ? "-" : log->second, c.after) << c.label;
    EXPECT_EQ(console.error_lines,
              c.error.empty() ? std::vector<std::string>{} : std::vector{c.error})
        << c.label;
    if (c.after != kSaved) {
      EXPECT_EQ(files.load_attempts, 0) << c.label;
    }
    EXPECT_EQ(files.temp_files, 0) << c.label;
  }
}

// LOG=x.log names a link: the link's target is the log, and only while the
// name leads there as at the start.
TEST_F(RunLogTest, ThroughALinkOnlyTheWayItLedAtTheStartCounts) {
  const std::string kSecret = "root only\n";
  struct Case {
    const char* label;
    bool target_existed;
    std::function<void(FakeLogFiles&)> meanwhile;  // after the utility wrote
    std::string message;
    std::string target_after;  // "-" for no file
    std::string error;
  } cases[] = {
      {"kept", true, [](FakeLogFiles&) {}, "", kSaved, ""},
      {"kept, target made", false, [](FakeLogFiles&) {}, "", kSaved, ""},
      {"re-pointed", true, [](FakeLogFiles& f) { f.links["x.log"] = "secret"; },
       "Log file not produced.", kFresh, kElsewhereLine},
      {"re-pointed, target made", false,
       [](FakeLogFiles& f) { f.links["x.log"] = "secret"; }, "Log file not produced.",
       kFresh, kElsewhereLine},
      {"replaced by a file", true,
       [](FakeLogFiles& f) {
         f.links.erase("x.log");
         f.files["x.log"] = "a file\n";
       },
       "Log file not produced.", kFresh, kElsewhereLine},
      {"removed", true, [](FakeLogFiles& f) { f.links.erase("x.log"); },
       "Log file not produced.", kFresh, kGoneLine},
      // The target itself is the pinned file: replacing it is seen there.
      {"target replaced", true,
       [](FakeLogFiles& f) { f.Replace("logs/a.log", "other\n"); },
       "Log file not produced.", "other\n", kReplacedLine},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole();
    claims = FakeClaims();
    files.links["x.log"] = "logs/a.log";
    files.files["secret"] = kSecret;
    if (c.target_existed) files.files["logs/a.log"] = kStale;
    std::string message = Run(One("x.log"), [&] {
      EXPECT_EQ(claims.held, std::set<std::string>{"logs/a.log"}) << c.label;
      files.files["logs/a.log"] = kFresh;  // through the link
      ++files.versions["logs/a.log"];
      c.meanwhile(files);
    });
    EXPECT_EQ(message, c.message) << c.label;
    auto target = files.files.find("logs/a.log");
    EXPECT_EQ(target == files.files.end() ? "-" : target->second, c.target_after)
        << c.label;
    EXPECT_EQ(files.files["secret"], kSecret) << c.label;
    EXPECT_EQ(console.error_lines,
              c.error.empty() ? std::vector<std::string>{} : std::vector{c.error})
        << c.label;
  }
}

// The name checked once more right before the save: a change found there
// stops the rewrite at once, without a question, and touches nothing.
TEST_F(RunLogTest, ANameChangedWhileTheSaveWaitsStopsTheRewrite) {
  struct Case {
    const char* label;
    std::function<void(FakeLogFiles&)> act;
    std::string after;
    std::string error;
  } cases[] = {
      {"replaced", [](FakeLogFiles& f) { f.Replace("x.log", "other\n"); }, "other\n",
       kReplacedLine},
      {"removed", [](FakeLogFiles& f) { f.files.erase("x.log"); }, "-", kGoneLine},
      {"a link put there",
       [](FakeLogFiles& f) {
         f.files.erase("x.log");
         f.links["x.log"] = "secret";
       },
       "-", kElsewhereLine},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole();
    files.files["secret"] = "root only\n";
    files.save_failures = 1;  // held for a moment: the save is tried again
    files.before_replace = [&] { c.act(files); };
    EXPECT_EQ(Run(One("x.log"), [&] { files.files["x.log"] = kFresh; }),
              "Log file not produced.")
        << c.label;
    auto log = files.files.find("x.log");
    EXPECT_EQ(log == files.files.end() ? "-" : log->second, c.after) << c.label;
    EXPECT_EQ(files.files["secret"], "root only\n") << c.label;
    EXPECT_EQ(console.error_lines, std::vector{c.error}) << c.label;
    EXPECT_EQ(console.output, "") << c.label;  // never asked
    EXPECT_EQ(files.temp_files, 0) << c.label;
  }
}

TEST_F(RunLogTest, ALogThatCannotBePinnedOrMadeStartsNothing) {
  struct Case {
    const char* label;
    std::function<void(FakeLogFiles&)> arrange;
    std::string error_line;
  } cases[] = {
      {"cannot pin",
       [](FakeLogFiles& f) {
         f.pin_failures["x.log"] = "Too many levels of symbolic links";
       },
       "cannot claim log file x.log for this run: Too many levels of symbolic links: "
       "nothing was started"},
      {"another user's link in a sticky directory",
       [](FakeLogFiles& f) {
         f.pin_failures["x.log"] =
             "symbolic link /tmp/x.log belongs to user nobody, neither this user nor the "
             "owner of its directory, which others may write (sticky): not followed";
       },
       "cannot claim log file x.log for this run: symbolic link /tmp/x.log belongs to "
       "user nobody, neither this user nor the owner of its directory, which others may "
       "write (sticky): not followed: nothing was started"},
      {"a link to nothing",
       [](FakeLogFiles& f) {
         f.pin_failures["x.log"] =
             "symbolic link x.log leads to /etc/nologin, which does not exist: no log is "
             "made through a link";
       },
       "cannot claim log file x.log for this run: symbolic link x.log leads to "
       "/etc/nologin, which does not exist: no log is made through a link: nothing was "
       "started"},
      {"cannot make", [](FakeLogFiles& f) { f.create_failures.insert("x.log"); },
       "cannot create log file x.log for this run: File exists: nothing was started"},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    claims = FakeClaims();
    console = ScriptedConsole();
    c.arrange(files);
    Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, One("x.log"));
    EXPECT_EQ(before.reason(), "Log file not produced.") << c.label;
    EXPECT_EQ(console.error_lines, std::vector<std::string>{c.error_line}) << c.label;
    EXPECT_FALSE(before.ok()) << c.label;  // no pin kept
    EXPECT_TRUE(files.files.empty()) << c.label;
    if (!files.pin_failures.empty()) {
      EXPECT_TRUE(claims.attempts.empty()) << c.label;
    }
  }
}

// The log made for the utility and left empty goes at the run's end, asked
// for by the run, while the claim still holds; one the utility wrote stays.
TEST_F(RunLogTest, TheMadeLogLeftEmptyGoesWhileTheClaimHolds) {
  for (bool written : {false, true}) {
    files = FakeLogFiles();
    claims = FakeClaims();
    bool there_at_release = false;
    claims.released = [&](const std::string& path) {
      there_at_release = files.files.count(path) > 0;
    };
    {
      Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, One("x.log"));
      ASSERT_TRUE(before->created);
      if (written) files.files["x.log"] = kFresh;
    }
    EXPECT_EQ(files.files.count("x.log"), written ? 1u : 0u) << written;
    EXPECT_EQ(there_at_release, written) << written;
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
    claims = FakeClaims();
    if (exists) files.files["x.log"] = kStale;
    {
      Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, One("x.log"));
      EXPECT_TRUE(before.ok()) << exists;
      EXPECT_EQ(claims.held, std::set<std::string>{"x.log"}) << exists;
      files.files["x.log"] = kFresh;
      ++files.versions["x.log"];
      EXPECT_EQ(RewriteRunLog(console, clock, "EXP", *before, ended).reason(), "");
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
    std::function<void(FakeClaims&)> arrange;
    std::string error_line;
  } cases[] = {
      {"held, process known", [](FakeClaims& c) { c.held_by["x.log"] = 4321; },
       "log file x.log is being written by another run (process 4321): nothing was "
       "started"},
      {"held, process unknown", [](FakeClaims& c) { c.held_by["x.log"] = 0; },
       "log file x.log is being written by another run: nothing was started"},
      {"cannot claim",
       [](FakeClaims& c) { c.failures["x.log"] = "No such file or directory"; },
       "cannot claim log file x.log for this run: No such file or directory: nothing "
       "was started"},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    claims = FakeClaims();
    console = ScriptedConsole();
    files.files["x.log"] = kStale;
    c.arrange(claims);
    Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, One("x.log"));
    EXPECT_EQ(before.reason(), "Log file not produced.") << c.label;
    EXPECT_EQ(console.error_lines, std::vector<std::string>{c.error_line}) << c.label;
    EXPECT_FALSE(before.ok()) << c.label;  // no claim kept
    EXPECT_EQ(files.identifications, 0) << c.label;
    EXPECT_EQ(files.files["x.log"], kStale) << c.label;
    // Nothing made for a log that was not there.
    files.files.erase("x.log");
    console = ScriptedConsole();
    EXPECT_FALSE(PinClaimAndMakeLog(files, console, One("x.log")).ok()) << c.label;
    EXPECT_TRUE(files.files.empty()) << c.label;
  }
}

TEST_F(RunLogTest, OnlyALogThisRunCouldRewriteIsClaimed) {
  files.others.insert("/dev/null");
  LogChoice several;
  several.kind = LogChoice::Kind::kSeveral;
  for (const LogChoice& choice : {LogChoice(), several, One(""), One("/dev/null")}) {
    Result<LogBeforeRun> before = PinClaimAndMakeLog(files, console, choice);
    EXPECT_TRUE(before.ok()) << choice.path;
  }
  EXPECT_TRUE(claims.attempts.empty());
  EXPECT_TRUE(console.error_lines.empty());
}

TEST_F(RunLogTest, ALookAtTheNameThatFailsIsAFailedAttemptNotAChange) {
  // The name cannot be looked at after the utility (a device error, no
  // descriptors left): tried again like a held log, never told as changed.
  struct Case {
    int failures;
    std::deque<std::optional<std::string>> replies;
    std::string log;
    std::vector<std::string> errors;
  } cases[] = {
      {1, {}, kSaved, {}},
      {-1,
       {std::nullopt},
       kFresh,
       {"cannot rewrite log file x.log: Input/output error",
        "given up: standard input has ended (or cannot be read), so nobody can answer "
        "the question; log file x.log was left as the utility wrote it"}},
  };
  for (const Case& c : cases) {
    files = FakeLogFiles();
    console = ScriptedConsole(c.replies);
    files.files["x.log"] = kStale;
    EXPECT_EQ(Run(One("x.log"),
                  [&] {
                    files.files["x.log"] = kFresh;
                    files.versions["x.log"] = 1;
                    files.check_failures = c.failures;
                  }),
              "")
        << c.failures;
    EXPECT_EQ(files.files["x.log"], c.log) << c.failures;
    EXPECT_EQ(console.error_lines, c.errors) << c.failures;
    EXPECT_EQ(files.temp_files, 0);
  }
}

}  // namespace

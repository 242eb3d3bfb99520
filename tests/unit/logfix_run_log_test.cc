// This run's log: which LOG is rewritten, and only when the utility wrote it
// in this run (its identity changed since before the utility started).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fakes/fake_clock.h"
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
    LogBeforeRun before = NoteLogBeforeRun(files, choice);
    utility();
    return RewriteRunLog(files, console, clock, "EXP", before);
  }

  FakeLogFiles files;
  ScriptedConsole console;
  FakeClock clock;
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

}  // namespace

// RewriteLog on in-memory files: messages, what is loaded and saved, the
// prompts around failed loads and saves, and no temporary file left behind.

#include "logfix/rewrite_log.h"

#include <gtest/gtest.h>

#include <string>

#include "logfix/logfix_texts.h"
#include "support/fake_clock.h"
#include "support/fake_log_files.h"
#include "support/scripted_console.h"

namespace {

const std::string kLog =
    "EXP-00091: x\nabout to export\nExport terminated with warnings.\n";
const std::string kSaved =
    "about to export\r\nExport terminated successfully without warnings.\r\n";

class RewriteLogTest : public testing::Test {
 protected:
  std::string Run(const std::string& path, const std::string& direction = "EXP") {
    return RewriteLog(files, console, clock, direction, path).reason();
  }
  // Attempts made before the first question when every attempt fails.
  static int GraceAttempts() {
    FakeLogFiles f;
    f.files["g.log"] = kLog;
    f.load_failures = -1;
    ScriptedConsole c;
    FakeClock k;
    (void)RewriteLog(f, c, k, "EXP", "g.log");
    return f.load_attempts;
  }
  FakeLogFiles files;
  ScriptedConsole console;
  FakeClock clock;
  const int grace = GraceAttempts();
};

TEST_F(RewriteLogTest, Messages) {
  files.files["x.log"] = kLog;
  files.others.insert("dir");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"", "Log file not produced."},
      {"missing.log", "Log file not produced."},
      {"dir", "Log file not produced."},
      {"*.log", "Log file not produced."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.path), c.message);
  }
  EXPECT_EQ(files.load_attempts, 0);
  EXPECT_EQ(files.save_attempts, 0);
  EXPECT_EQ(files.files["x.log"], kLog);
  EXPECT_EQ(console.output, "");
}

TEST_F(RewriteLogTest, RewritesTheFileNamedByLog) {
  files.files["a b.log"] = kLog;
  EXPECT_EQ(Run("a b.log"), "");
  EXPECT_EQ(files.files["a b.log"], kSaved);
  files.files["i.log"] = "IMP-00015: x\nImport terminated with warnings.\n";
  EXPECT_EQ(Run("i.log", "IMP"), "");
  EXPECT_EQ(files.files["i.log"], "IMP-00015: x\r\nImport terminated with warnings.\r\n");
  EXPECT_EQ(console.output, "");
  EXPECT_EQ(console.reads, 0);
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, LogReadInPiecesOfAnySize) {
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
    files.piece_size = piece;
    files.files["x.log"] = kLog;
    EXPECT_EQ(Run("x.log"), "");
    EXPECT_EQ(files.files["x.log"], kSaved) << piece;
  }
}

TEST_F(RewriteLogTest, ValueAfterTheFirstEqualsSign) {
  files.files["a=b.log"] = kLog;
  EXPECT_EQ(Run("a=b.log"), "");
  EXPECT_EQ(files.files["a=b.log"], kSaved);
}

TEST_F(RewriteLogTest, EmptyLogIsNotSaved) {
  files.files["x.log"] = "";
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.load_attempts, 1);
  EXPECT_EQ(files.save_attempts, 0);
  EXPECT_EQ(files.files["x.log"], "");
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, GivingUpTheLoadLeavesTheLog) {
  files.files["x.log"] = kLog;
  files.load_failures = -1;
  console.replies = {"Y", "n"};
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_GT(grace, 1);
  // Y is followed by a grace of its own before the second question.
  EXPECT_EQ(files.load_attempts, 2 * grace);
  EXPECT_EQ(files.save_attempts, 0);
  EXPECT_EQ(files.files["x.log"], kLog);
  EXPECT_EQ(console.output, std::string(kRetryPrompt) + std::string(kRetryPrompt));
  EXPECT_EQ(files.temp_files, 0);
  // The cause names the log as given, before each question; then giving up.
  const std::string cause = "cannot rewrite log file x.log: held by another process";
  EXPECT_EQ(
      console.error_lines,
      (std::vector<std::string>{
          cause, cause, "given up: log file x.log was left as the utility wrote it"}));
}

// A read that breaks off part way (or a temporary file that cannot be
// written) fails the load attempt: it is tried again (silently at first, then
// asking the operator), and nothing of the broken attempt is saved.
TEST_F(RewriteLogTest, LoadBrokenOffPartWay) {
  files.files["x.log"] = kLog;
  files.read_failures = 1;
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.load_attempts, 2);
  EXPECT_EQ(files.save_attempts, 1);
  EXPECT_EQ(files.files["x.log"], kSaved);
  EXPECT_EQ(console.output, "");
  EXPECT_EQ(files.temp_files, 0);

  files.files["x.log"] = kLog;
  files.read_failures = -1;
  console.replies = {"n"};
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.save_attempts, 1);  // no further save
  EXPECT_EQ(files.files["x.log"], kLog);
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, GivingUpTheSaveLeavesTheLog) {
  files.files["x.log"] = kLog;
  files.save_failures = -1;
  console.replies = {std::nullopt};
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.save_attempts, grace);
  EXPECT_EQ(files.files["x.log"], kLog);
  EXPECT_EQ(console.output, kRetryPrompt);
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, SaveRetriedWithoutReadingAgain) {
  files.files["x.log"] = kLog;
  files.save_failures = 2 * grace;
  console.replies = {"Y", "y"};
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.load_attempts, 1);
  EXPECT_EQ(files.save_attempts, 2 * grace + 1);
  EXPECT_EQ(console.reads, 2);
  EXPECT_EQ(files.files["x.log"], kSaved);
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, KeepTryingOnLoadDoesNotCarryOverToTheSave) {
  files.files["x.log"] = kLog;
  files.load_failures = grace + 2;
  files.save_failures = grace;
  console.replies = {"T", "Y"};
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.load_attempts, grace + 3);
  EXPECT_EQ(files.save_attempts, grace + 1);
  EXPECT_EQ(console.reads, 2);  // once for the load, once for the save
  EXPECT_EQ(files.files["x.log"], kSaved);
  EXPECT_EQ(files.temp_files, 0);
}

TEST_F(RewriteLogTest, ALogWrittenAfterItsLoadIsLoadedAgain) {
  // Another process appends while the rewrite runs: the save refuses to
  // replace the longer log, and the next attempt reads it again, so its lines
  // are kept (and no success line follows an error they hold).
  const std::string appended = "ORA-01555: snapshot too old\nEXP-00000: terminated\n";
  for (int times : {1, grace + 1}) {
    files.files["x.log"] = kLog;
    files.written_meanwhile = times;
    files.appended = appended;
    console.replies = {"Y"};
    console.reads = 0;
    files.load_attempts = files.save_attempts = 0;
    EXPECT_EQ(Run("x.log"), "");
    std::string expected = "about to export\r\nExport terminated with warnings.\r\n";
    for (int i = 0; i < times; ++i)
      expected += "ORA-01555: snapshot too old\r\nEXP-00000: terminated\r\n";
    EXPECT_EQ(files.files["x.log"], expected) << times;
    EXPECT_EQ(files.load_attempts, times + 1) << times;
    EXPECT_EQ(files.save_attempts, times + 1) << times;
    // Ridden out in the grace period, else asked once.
    EXPECT_EQ(console.reads, times > grace - 1 ? 1 : 0) << times;
    EXPECT_EQ(files.temp_files, 0);
  }
}

TEST_F(RewriteLogTest, WhatTheSaveAddsGoesToStandardError) {
  files.files["x.log"] = kLog;
  const std::string replace_note =
      "log file x.log was replaced, but its directory . could not be "
      "flushed to disk: Input/output error";
  const std::string removal_failure =
      "cannot remove temporary file ./.x.log.tmp: Device or resource busy";
  files.replace_flushed = Fail(replace_note);
  files.removal_failure = Fail(removal_failure);
  EXPECT_EQ(Run("x.log"), "");
  EXPECT_EQ(files.files["x.log"], kSaved);
  EXPECT_EQ(console.output, "");
  EXPECT_EQ(console.error_lines,
            (std::vector<std::string>{replace_note, removal_failure}));
}

}  // namespace

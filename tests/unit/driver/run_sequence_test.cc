#include "driver/run_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/console_line.h"
#include "platform/platform_error.h"
#include "support/fake_checked_copies.h"
#include "support/fake_console.h"

namespace {

const std::string kUsage =
    "Parameters needed to pass are equal to those of \"exp.exe\" and \"imp.exe\"\r\n"
    "Your should only add parameter DIRECTION=[EXP|IMP] to set the specific\r\n"
    "program mode, e.g. DIRECTION=EXP - for data export.\r\n";
const std::string kBadUserId = "Parameter USERID not specified or incorrect.\r\n";

// A claim on the log that records when it is let go.
class RecordedClaim : public LogClaim {
 public:
  explicit RecordedClaim(std::vector<std::string>& calls) : calls_(calls) {}
  ~RecordedClaim() override { calls_.push_back("claim released"); }
  NativeHandle inherited() const override { return 0; }
  void AddHolder(unsigned long /*pid*/) override {}

 private:
  std::vector<std::string>& calls_;
};

// Records which steps ran and with what; each answers a configurable message.
class RunSequenceTest : public testing::Test {
 protected:
  RunSequenceTest() {
    steps_.check_privilege = [this](const LogonParts& logon) {
      calls_.push_back("gate " + logon.user + "|" + logon.password + "|" +
                       logon.database);
      return CheckAnswer{gate_message_.empty() ? Result<>() : Fail(gate_message_),
                         gate_error_lines_};
    };
    steps_.hand_over_parameter_files =
        [this](const ArgumentList& args, const std::vector<ParameterFileArgument>& f) {
          return HandOverParameterFiles(copies_, console_, args, f);
        };
    steps_.run_tool = [this](const std::string& direction,
                             const UtilityArguments& utility,
                             const LogBeforeRun& /*log*/) {
      std::string call = "tool " + direction;
      for (const std::string& e : utility.arguments.entries()) call += " [" + e + "]";
      calls_.push_back(call);
      for (const auto& copy : utility.copies)
        read_by_tool_.push_back(copies_.Read(copy->path()));
      fds_for_tool_ = utility.Inherited();
      flushes_before_tool_ = console_.flushes;
      if (!tool_message_.empty()) return Result<ToolOutcome>(Fail(tool_message_));
      return Result<ToolOutcome>(tool_outcome_);
    };
    steps_.note_log = [this](const LogChoice& choice) -> Result<LogBeforeRun> {
      calls_.push_back("note " + choice.path);
      LogBeforeRun before;
      before.choice = choice;
      before.claim = std::make_unique<RecordedClaim>(calls_);
      if (!note_refusal_.empty()) return Fail(note_refusal_);  // the claim goes
      return before;
    };
    steps_.rewrite_log = [this](const std::string& direction, const LogBeforeRun& log,
                                const ToolOutcome& ended) {
      calls_.push_back("log " + direction + " " + log.choice.path);
      copies_at_rewrite_ = copies_.live.size();
      rewrite_saw_status_ = ended.exit_status;
      return log_message_.empty() ? Result<>() : Fail(log_message_);
    };
    steps_.read_parameter_file = [this](const std::string& path,
                                        size_t) -> Result<std::string> {
      calls_.push_back("read " + path);
      auto file = parameter_files_.find(path);
      if (file == parameter_files_.end()) return Fail("No such file or directory");
      return file->second;
    };
  }

  void Run(std::vector<std::string> args) {
    CommandLine line;
    line.pieces.push_back("fgac-expimp");
    for (std::string& a : args) line.pieces.push_back(std::move(a));
    RunSequence(console_, line, steps_);
  }

  std::string Banner() { return BannerText() + "\r\n"; }

  FakeConsole console_;
  FakeCheckedCopies copies_;
  RunSteps steps_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> parameter_files_;
  std::vector<std::string> gate_error_lines_;
  std::string gate_message_, tool_message_, log_message_, note_refusal_;
  ToolOutcome tool_outcome_;
  int rewrite_saw_status_ = -1;
  std::vector<std::string> read_by_tool_;  // the copies' bytes while it ran
  std::vector<NativeHandle> fds_for_tool_;
  size_t copies_at_rewrite_ = 99;
  int flushes_before_tool_ = -1;
};

TEST_F(RunSequenceTest, BannerIsFourLines) {
  Run({});
  std::string banner = Banner();
  ASSERT_EQ(console_.out.substr(0, banner.size()), banner);
  EXPECT_EQ(banner.substr(0, 2), "\r\n");
  EXPECT_EQ(banner.substr(banner.size() - 4), "\r\n\r\n");
  // Empty line, title, notice, empty line: exactly three line breaks inside.
  size_t breaks = 0;
  for (size_t i = 0; i + 1 < banner.size(); ++i)
    breaks += banner.compare(i, 2, "\r\n") == 0;
  EXPECT_EQ(breaks, 4u);
}

TEST_F(RunSequenceTest, UsageWithoutArgumentsOrWithHelpOrBadDirection) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"/?"},
      {"DIRECTION=EXP", "USERID=a/b@c", "-hElP"},
      {"x", "/h"},
      {"DIRECTION=EXP", "USERID=a/b@c", "-?"},
      {"USERID=a/b@c"},                    // no DIRECTION
      {"DIRECTION", "USERID=a/b@c"},       // no "=": not found
      {"DIRECTION =EXP", "USERID=a/b@c"},  // name with a trailing blank
      {"DIRECTION=EXPORT", "USERID=a/b@c"},
      {"DIRECTION=EXP ", "USERID=a/b@c"},
      {"DIRECTION=", "USERID=a/b@c"},
      {"DIRECTION=IMP=", "USERID=a/b@c"},
  };
  for (const auto& args : runs) {
    console_.out.clear();
    Run(args);
    EXPECT_EQ(console_.out, Banner() + kUsage) << (args.empty() ? "" : args[0]);
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RunSequenceTest, LongerTextsAreNoHelpSwitches) {
  // ("/helpme" would be refused: "/" without "=" is a logon by position; so
  // would any of them as the utility's first argument.)
  Run({"DIRECTION=exp", "USERID=a/b@c", "-helpme", "-H2"});
  EXPECT_EQ(calls_.size(), 5u);
}

TEST_F(RunSequenceTest, BadUserIdStopsBeforeTheGate) {
  const std::vector<std::string> values = {"",
                                           "USERID",
                                           "USERID=",
                                           "USERID=scott/tiger",
                                           "USERID=/t@d",
                                           "USERID=s/@d",
                                           "USERID=s/t@",
                                           "userid scott/tiger@db",
                                           "LOGON=s/t@d"};
  for (const std::string& v : values) {
    console_.out.clear();
    std::vector<std::string> args = {"DIRECTION=IMP"};
    if (!v.empty()) args.push_back(v);
    console_.error_lines.clear();
    console_.error_lines_at.clear();
    Run(args);
    EXPECT_EQ(console_.out, Banner() + kBadUserId) << v;
    // The reason, once, on standard error, before the message.
    ASSERT_EQ(console_.error_lines.size(), 1u) << v;
    EXPECT_EQ(console_.error_lines_at[0], Banner().size()) << v;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RunSequenceTest, RefusalReasonNeverShowsThePassword) {
  parameter_files_["n.par"] = "userid=clerk/Secret2@db\n";
  const std::vector<std::vector<std::string>> runs = {
      {"DIRECTION=EXP", "USERID=dba/Secret1@db", "USERID=clerk/Secret2@db"},
      {"DIRECTION=EXP", "USERID=dba/Secret1@db", "PARFILE=n.par"},
      {"DIRECTION=EXP", "USERID=dba/Secret1@db", "clerk/Secret2@db"},
      {"DIRECTION=EXP", "USERID=dba/Secret1"},
  };
  for (const auto& args : runs) {
    console_.out.clear();
    console_.error_lines.clear();
    Run(args);
    EXPECT_EQ(console_.out, Banner() + kBadUserId) << args[2];
    ASSERT_EQ(console_.error_lines.size(), 1u) << args[2];
    EXPECT_EQ(console_.error_lines[0].find("Secret"), std::string::npos)
        << console_.error_lines[0];
  }
  for (const std::string& call : calls_) EXPECT_EQ(call.rfind("read ", 0), 0u) << call;
}

TEST_F(RunSequenceTest, LoginAndLogFromAParameterFile) {
  parameter_files_["nightly.par"] =
      "# nightly export\nuserid=\"dba/pw@PROD\" log='/var/log/x.log' file=x.dmp\n";
  Run({"DIRECTION=EXP", "PARFILE=nightly.par", "FULL=Y"});
  ASSERT_EQ(calls_.size(), 6u);
  EXPECT_EQ(calls_[0], "read nightly.par");
  EXPECT_EQ(calls_[1], "gate dba|pw|PROD");
  EXPECT_EQ(calls_[2], "note /var/log/x.log");
  // The utility reads the copy of what was read and checked.
  EXPECT_EQ(calls_[3], "tool EXP [PARFILE=copy-0] [FULL=Y]");
  EXPECT_EQ(read_by_tool_, std::vector<std::string>{parameter_files_["nightly.par"]});
  EXPECT_EQ(fds_for_tool_, std::vector<NativeHandle>{100});
  EXPECT_EQ(calls_[4], "log EXP /var/log/x.log");
  EXPECT_EQ(console_.out, Banner());
  EXPECT_TRUE(console_.error_lines.empty());
}

// Whoever may write the parameter file changes it while the check runs: the
// utility still reads the login that was checked, and the copy is gone before
// the log is rewritten.
TEST_F(RunSequenceTest, TheUtilityReadsTheParameterFileAsItWasChecked) {
  const std::string checked = "USERID=dba/pw@PROD\nLOG=x.log\n";
  parameter_files_["n.par"] = checked;
  steps_.check_privilege = [this](const LogonParts& logon) {
    calls_.push_back("gate " + logon.user);
    parameter_files_["n.par"] = "USERID=other/pw@PROD\nLOG=x.log\n";
    return CheckAnswer();
  };
  Run({"DIRECTION=EXP", "FULL=Y", "PARFILE=n.par"});
  EXPECT_EQ(calls_, (std::vector<std::string>{"read n.par", "gate dba", "note x.log",
                                              "tool EXP [FULL=Y] [PARFILE=copy-0]",
                                              "log EXP x.log", "claim released"}));
  EXPECT_EQ(read_by_tool_, std::vector<std::string>{checked});
  EXPECT_EQ(copies_at_rewrite_, 0u);
  EXPECT_TRUE(copies_.live.empty());
}

TEST_F(RunSequenceTest, CopiesAreMadeOnlyAfterTheCheckPasses) {
  parameter_files_["n.par"] = "USERID=dba/pw@PROD";
  gate_message_ = "refused";
  Run({"DIRECTION=EXP", "PARFILE=n.par"});
  EXPECT_TRUE(copies_.calls.empty());
  EXPECT_EQ(console_.out, Banner() + "refused\r\n");
}

TEST_F(RunSequenceTest, ACopyThatCannotBeMadeEndsTheRunBeforeTheLogIsTouched) {
  parameter_files_["n.par"] = "USERID=dba/pw@PROD\nLOG=x.log";
  copies_.fail_at = 0;
  Run({"DIRECTION=EXP", "PARFILE=n.par"});
  EXPECT_EQ(calls_, (std::vector<std::string>{"read n.par", "gate dba|pw|PROD"}));
  EXPECT_EQ(console_.out,
            Banner() + "Cannot start process.\r\nReason: No space left on device\r\n");
  ASSERT_EQ(console_.error_lines.size(), 1u);
}

TEST_F(RunSequenceTest, ParameterFilesAreReadOnlyForAValidDirection) {
  parameter_files_["n.par"] = "userid=a/b@c";
  Run({"DIRECTION=DUMP", "PARFILE=n.par"});
  Run({"PARFILE=n.par", "/?"});
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RunSequenceTest, ValidRunCallsTheStepsInOrderWithFirstDirectionRemoved) {
  Run({"file=x.dmp", "direction=eXp", "userid=Scott/ti/ger@db@x", "DIRECTION=IMP",
       "Log=C:\\a b.log"});
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[0], "gate Scott|ti/ger|db@x");
  EXPECT_EQ(calls_[1], "note C:\\a b.log");
  EXPECT_EQ(calls_[2],
            "tool EXP [file=x.dmp] [userid=Scott/ti/ger@db@x] [DIRECTION=IMP] "
            "[Log=C:\\a b.log]");
  EXPECT_EQ(calls_[3], "log EXP C:\\a b.log");
  // The log stays claimed until the rewrite has ended.
  EXPECT_EQ(calls_[4], "claim released");
  EXPECT_EQ(console_.out, Banner());
  // The banner went out before the utility started.
  ASSERT_GE(flushes_before_tool_, 1);
  EXPECT_EQ(console_.flushed_at[0], Banner().size());
}

TEST_F(RunSequenceTest, AStepMessageIsPrintedAndEndsTheRun) {
  gate_message_ = "User \"a\" has no \"EXEMPT ACCESS POLICY\" system privilege.";
  Run({"DIRECTION=EXP", "USERID=a/b@c"});
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(console_.out, Banner() + gate_message_ + "\r\n");

  calls_.clear();
  gate_message_.clear();
  tool_message_ = "Cannot start process.\r\nReason: x";
  console_.out.clear();
  Run({"DIRECTION=EXP", "USERID=a/b@c"});
  EXPECT_EQ(calls_.size(), 4u);
  EXPECT_EQ(console_.out, Banner() + tool_message_ + "\r\n");

  calls_.clear();
  tool_message_.clear();
  log_message_ = "Log file not specified.";
  console_.out.clear();
  Run({"DIRECTION=EXP", "USERID=a/b@c"});
  EXPECT_EQ(calls_.size(), 5u);
  EXPECT_EQ(console_.out, Banner() + log_message_ + "\r\n");
}

// The check's lines for standard error follow its message, which went out
// first; nothing else runs.
TEST_F(RunSequenceTest, TheChecksErrorLinesFollowItsMessage) {
  gate_message_ = "ORA-12154: TNS:could not resolve the connect identifier specified";
  gate_error_lines_ = {"could not connect", "and why"};
  Run({"DIRECTION=EXP", "USERID=a/b@c", "LOG=x.log"});
  EXPECT_EQ(calls_, std::vector<std::string>{"gate a|b|c"});
  EXPECT_EQ(console_.out, Banner() + gate_message_ + "\r\n");
  EXPECT_EQ(console_.error_lines, gate_error_lines_);
  EXPECT_EQ(console_.error_lines_at, (std::vector<size_t>(2, console_.out.size())));
}

TEST_F(RunSequenceTest, ALogRefusedBeforeTheUtilityStartsNothing) {
  note_refusal_ = "Log file not produced.";
  Run({"DIRECTION=EXP", "USERID=a/b@c", "LOG=x.log"});
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"gate a|b|c", "note x.log", "claim released"}));
  EXPECT_EQ(console_.out, Banner() + "Log file not produced.\r\n");
}

TEST_F(RunSequenceTest, TheRewriteLearnsHowTheUtilityEnded) {
  tool_outcome_.exit_status = 3;
  tool_outcome_.status_is_verdict = true;
  Run({"DIRECTION=EXP", "USERID=a/b@c", "LOG=x.log"});
  EXPECT_EQ(rewrite_saw_status_, 3);
}

TEST_F(RunSequenceTest, AStopWhileTheUtilityRanLeavesTheLogAlone) {
  tool_outcome_.kind = ToolOutcome::Kind::kStopped;
  tool_outcome_.stop_signal = 15;
  Run({"DIRECTION=EXP", "USERID=a/b@c", "LOG=x.log"});
  // No rewrite, nothing printed; the claim is still let go.
  EXPECT_EQ(calls_, (std::vector<std::string>{"gate a|b|c", "note x.log",
                                              "tool EXP [USERID=a/b@c] [LOG=x.log]",
                                              "claim released"}));
  EXPECT_EQ(console_.out, Banner());
}

TEST_F(RunSequenceTest, AFailedWriteStopsTheRunBeforeAnyStep) {
  console_.fail_writes = true;
  EXPECT_THROW(Run({"DIRECTION=EXP", "USERID=a/b@c"}), PlatformError);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace

#include "runner/run_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_format.h"
#include "params/argument_list.h"
#include "platform/process.h"
#include "support/scripted_console.h"

namespace {

// Records what it was asked to start and answers with a preset outcome.
class FakeLauncher : public ProcessLauncher {
 public:
  explicit FakeLauncher(ToolOutcome outcome) : outcome_(std::move(outcome)) {}
  explicit FakeLauncher(Result<ToolOutcome> outcome) : outcome_(std::move(outcome)) {}
  Result<ToolOutcome> Run(const ToolLaunch& launch) override {
    launches.push_back(launch);
    return outcome_;
  }
  std::string LookedFor(const ToolLaunch& launch) override {
    return "\"" + launch.direction + "\" in PATH=/opt/a:/opt/b";
  }
  std::vector<ToolLaunch> launches;

 private:
  Result<ToolOutcome> outcome_;
};

ArgumentList SampleArguments() {
  ArgumentList args;
  args.Add("USERID=scott/tiger@orcl");
  args.Add(R"(LOG=C:\My Logs\exp.log)");
  args.Add("DIRECTION=IMP");
  return args;
}

TEST(RunToolTest, HandsOverTheArgumentsUnchangedAndTheJoinedCommandLine) {
  FakeLauncher launcher({ToolOutcome::Kind::kEnded, {}});
  ArgumentList args = SampleArguments();
  ScriptedConsole console;
  EXPECT_EQ(RunTool(launcher, console, "EXP", args).reason(), "");
  EXPECT_TRUE(console.error_lines.empty());
  EXPECT_EQ(console.output, "");

  ASSERT_EQ(launcher.launches.size(), 1u);  // started once
  const ToolLaunch& launch = launcher.launches[0];
  EXPECT_EQ(launch.direction, "EXP");
  EXPECT_EQ(launch.arguments,
            (std::vector<std::string>{"USERID=scott/tiger@orcl",
                                      R"(LOG=C:\My Logs\exp.log)", "DIRECTION=IMP"}));
  EXPECT_EQ(launch.command_line,
            R"(EXP USERID=scott/tiger@orcl LOG="C:\My Logs\exp.log" DIRECTION=IMP)");
  EXPECT_EQ(args.entries(), launch.arguments);
}

TEST(RunToolTest, TheUtilityInheritsTheDescriptorsItIsGiven) {
  FakeLauncher launcher({ToolOutcome::Kind::kEnded, {}});
  ScriptedConsole console;
  (void)RunTool(launcher, console, "EXP", SampleArguments());
  (void)RunTool(launcher, console, "EXP", SampleArguments(), {7, 12});
  ASSERT_EQ(launcher.launches.size(), 2u);
  EXPECT_TRUE(launcher.launches[0].inherited.empty());
  EXPECT_EQ(launcher.launches[1].inherited, (std::vector<NativeHandle>{7, 12}));
}

// The log's claim joins the list the utility inherits, after the copies, and
// names the utility's process as a holder once it has started.
TEST(RunToolTest, TheUtilityInheritsTheClaimAndBecomesItsHolder) {
  struct Claim : LogClaim {
    NativeHandle inherited() const override { return 42; }
    void AddHolder(unsigned long pid) override { holders.push_back(pid); }
    std::vector<unsigned long> holders;
  } claim;
  FakeLauncher launcher({ToolOutcome::Kind::kEnded, {}});
  ScriptedConsole console;
  (void)RunTool(launcher, console, "EXP", SampleArguments(), {7, 12}, &claim);
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].inherited, (std::vector<NativeHandle>{7, 12, 42}));
  EXPECT_TRUE(claim.holders.empty()) << "not a holder before the utility starts";
  ASSERT_TRUE(launcher.launches[0].started);
  launcher.launches[0].started(4321);
  EXPECT_EQ(claim.holders, std::vector<unsigned long>{4321});
}

TEST(RunToolTest, CommandLineStartsWithTheDirectionAndOneBlank) {
  FakeLauncher launcher({ToolOutcome::Kind::kEnded, {}});
  ArgumentList args;
  args.Add("c d");
  args.Add("ab");
  ScriptedConsole console;
  (void)RunTool(launcher, console, "IMP", args);
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0].command_line, R"(IMP "c d" ab)");
}

// The message for standard output and the diagnostic on standard error (none
// where empty) of each outcome.
TEST(RunToolTest, WordsEachOutcome) {
  auto ended = [](int status, bool verdict) {
    ToolOutcome outcome;
    outcome.exit_status = status;
    outcome.status_is_verdict = verdict;
    return outcome;
  };
  const std::string looked_for =
      "cannot start the utility: looked for \"EXP\" in PATH=/opt/a:/opt/b: ";
  const std::string could_not_run =
      "the utility could not run: it ended with exit status %s, which says that a "
      "program or shared library it needs was not found (127) or could not be "
      "executed (126); its own output names which";
  struct Case {
    Result<ToolOutcome> outcome;
    std::string message;
    std::string diagnostic;
  };
  const Case cases[] = {
      {ToolOutcome{ToolOutcome::Kind::kEnded, {}}, "", ""},
      // The utility's own failure is the log's business; a status that says
      // it could not run at all is named (POSIX, where the status is a
      // verdict), and the run still goes on to the log.
      {ended(1, true), "", ""},
      {ended(127, true), "", FormatText(could_not_run, {"127"})},
      {ended(126, true), "", FormatText(could_not_run, {"126"})},
      {ended(127, false), "", ""},
      {ended(128, true), "", ""},
      // A failed start: where the program was looked for and the system's
      // reason without its line break and full stop.
      {Fail("No such file or directory"),
       "Cannot start process.\r\nReason: No such file or directory",
       looked_for + "No such file or directory"},
      // The system's text is taken as it is, line break included.
      {Fail("The system cannot find the file specified.\r\n"),
       "Cannot start process.\r\nReason: The system cannot find the file specified.\r\n",
       looked_for + "The system cannot find the file specified"},
      // Control characters inside the text are shown, not obeyed; only the
      // line break that ends it stays as it is.
      {Fail("bad\x1B[2K\rname\r\n"),
       "Cannot start process.\r\nReason: bad\\x1B[2K\\x0Dname\r\n",
       looked_for + "bad\x1B[2K\rname"},
      {Fail("Unknown system error."),
       "Cannot start process.\r\nReason: Unknown system error.",
       looked_for + "Unknown system error"},
      {ToolOutcome{ToolOutcome::Kind::kWaitFailed, {}}, "Process execution failed.", ""},
      // Killed or crashed: how, in the launcher's words.
      {ToolOutcome{ToolOutcome::Kind::kAbnormalEnd,
                   "killed by signal SIGSEGV, Segmentation fault"},
       "Process execution failed.",
       "the utility ended abnormally (killed by signal SIGSEGV, Segmentation fault): "
       "its log was left as it is"},
      // Stopped: nothing for standard output (the run ends by the stop),
      // and the signal named.
      {ToolOutcome{ToolOutcome::Kind::kStopped, "SIGHUP"}, "",
       "stopped by SIGHUP while the utility ran: the stop was passed on to the "
       "utility, which has ended; its log was left as it wrote it"},
  };
  for (const Case& c : cases) {
    FakeLauncher launcher(c.outcome);
    ScriptedConsole console;
    EXPECT_EQ(RunTool(launcher, console, "EXP", SampleArguments()).reason(), c.message);
    std::vector<std::string> diagnostics;
    if (!c.diagnostic.empty()) diagnostics.push_back(c.diagnostic);
    EXPECT_EQ(console.error_lines, diagnostics) << c.message << c.diagnostic;
    EXPECT_EQ(console.output, "");
  }
}

// A launcher that cannot tie the utility to the program's life says why
// before the utility runs; the run goes on.
class UntiedLauncher : public FakeLauncher {
 public:
  using FakeLauncher::FakeLauncher;
  Result<ToolOutcome> Run(const ToolLaunch& launch) override {
    EXPECT_TRUE(launch.untied);
    if (launch.untied) launch.untied("Access is denied.\r\n");
    return FakeLauncher::Run(launch);
  }
};

TEST(RunToolTest, AUtilityUntiedToTheProgramIsNamedOnStandardError) {
  UntiedLauncher launcher({ToolOutcome::Kind::kEnded, {}});
  ScriptedConsole console;
  EXPECT_EQ(RunTool(launcher, console, "EXP", SampleArguments()).reason(), "");
  EXPECT_EQ(console.error_lines,
            std::vector<std::string>{"the utility runs without a job object, so ending "
                                     "this program will not end it: Access is denied"});
  EXPECT_EQ(console.output, "");
}

}  // namespace

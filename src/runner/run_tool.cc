#include "runner/run_tool.h"

#include "base/error_text.h"
#include "base/shown_text.h"
#include "base/text_format.h"
#include "runner/join_arguments.h"
#include "runner/runner_texts.h"

namespace {

// POSIX: the exit statuses that a shell or the dynamic loader gives a
// program that cannot run (a program or shared library it needs not found,
// 127, or not executable, 126). The utility's own are 0 and 1.
bool UtilityCouldNotRun(const ToolOutcome& outcome) {
  return outcome.kind == ToolOutcome::Kind::kEnded && outcome.status_is_verdict &&
         (outcome.exit_status == 126 || outcome.exit_status == 127);
}

// What the run learns of the utility: `ran` as it is, with a diagnostic
// where it says something the operator should know, or the message that
// ends the run.
Result<ToolOutcome> Judged(ProcessLauncher& launcher, Console& console,
                           const ToolLaunch& launch, Result<ToolOutcome> ran) {
  if (!ran.ok()) {
    console.WriteErrorLine(FormatText(
        kCannotStartLine, {launcher.LookedFor(launch), TrimErrorText(ran.reason())}));
    return Fail(CannotStartMessage(ran.reason()));
  }
  const ToolOutcome& outcome = *ran;
  switch (outcome.kind) {
    case ToolOutcome::Kind::kEnded:
      if (UtilityCouldNotRun(outcome))
        console.WriteErrorLine(
            FormatText(kCouldNotRunLine, {std::to_string(outcome.exit_status)}));
      return ran;
    case ToolOutcome::Kind::kStopped:
      console.WriteErrorLine(FormatText(kStoppedLine, {outcome.reason}));
      return ran;
    case ToolOutcome::Kind::kAbnormalEnd:
      console.WriteErrorLine(FormatText(kAbnormalEndLine, {outcome.reason}));
      break;
    case ToolOutcome::Kind::kWaitFailed:
      break;
  }
  return Fail(std::string(kExecutionFailedMessage));
}

}  // namespace

std::string CannotStartMessage(const std::string& reason) {
  std::string message(kCannotStartMessage);
  message += kConsoleLineBreak;
  message += kReasonLabel;
  // A system's text may end in its own line break (Windows' do), which the
  // message keeps as it is; the rest is shown, never obeyed.
  size_t body = reason.find_last_not_of("\r\n") + 1;  // 0 when all breaks
  message += ShownText(std::string_view(reason).substr(0, body));
  message.append(reason, body, std::string::npos);
  return message;
}

Result<ToolOutcome> RunTool(ProcessLauncher& launcher, Console& console,
                            const std::string& direction, const ArgumentList& args,
                            const std::vector<NativeHandle>& inherited, LogClaim* claim) {
  ToolLaunch launch;
  launch.direction = direction;
  launch.arguments = args.entries();
  launch.command_line = direction + " " + JoinArguments(args);
  launch.untied = [&console](const std::string& reason) {
    console.WriteErrorLine(FormatText(kUntiedLine, {TrimErrorText(reason)}));
  };
  launch.inherited = inherited;
  if (claim != nullptr) {
    launch.inherited.push_back(claim->inherited());
    launch.started = [claim](unsigned long pid) { claim->AddHolder(pid); };
  }
  return Judged(launcher, console, launch, launcher.Run(launch));
}

#include "driver/run_sequence.h"

#include "base/case_fold.h"
#include "driver/collect_arguments.h"
#include "driver/console_line.h"
#include "driver/driver_texts.h"
#include "params/parameter_names.h"

namespace {

bool AsksForHelp(const ArgumentList& args) {
  for (std::string_view help_switch : kHelpSwitches) {
    if (args.FindText(help_switch) >= 0) return true;
  }
  return false;
}

// Prints a non-empty step message; tells whether the run goes on.
bool GoesOn(Console& console, const std::string& message) {
  if (message.empty()) return true;
  WriteConsoleLine(console, message);
  return false;
}

void Run(Console& console, const CommandLine& command_line, const RunSteps& steps) {
  WriteConsoleLine(console, BannerText());
  ArgumentList args = CollectArguments(command_line);
  if (args.Count() == 0 || AsksForHelp(args)) {
    WriteConsoleLine(console, UsageText());
    return;
  }

  std::string direction;
  int i = args.FindName(kDirectionName);
  if (i >= 0) {
    direction = AsciiUpper(args.ValueOf(kDirectionName));
    args.RemoveAt(i);
  }
  if (direction != kExportDirection && direction != kImportDirection) {
    WriteConsoleLine(console, UsageText());
    return;
  }

  // The utility reads the parameter files too: the login it can use and the
  // log it writes are looked for there as well.
  RunParameters parameters = ResolveRunParameters(args, steps.read_parameter_file);
  if (!parameters.refusal.empty()) {
    console.WriteErrorLine(parameters.refusal);
    WriteConsoleLine(console, kBadUserIdMessage);
    return;
  }

  CheckResult checked = steps.check_privilege(parameters.logon);
  bool goes_on = GoesOn(console, checked.message);
  for (const std::string& line : checked.error_lines) console.WriteErrorLine(line);
  if (!goes_on) return;
  UtilityArguments utility =
      steps.hand_over_parameter_files(args, parameters.parameter_files);
  if (!GoesOn(console, utility.message)) return;
  Result<LogBeforeRun> log = steps.note_log(parameters.log);
  if (!log.ok()) {
    WriteConsoleLine(console, log.reason());
    return;
  }
  // Everything printed so far stands before the utility's own output.
  console.Flush();
  ToolRun tool = steps.run_tool(direction, utility, *log);
  utility.copies.clear();  // the utility has ended: no copy is kept longer
  // Stopped meanwhile: the log stays as the utility left it.
  if (tool.outcome.kind == ToolOutcome::Kind::kStopped) return;
  if (!GoesOn(console, tool.message)) return;
  GoesOn(console, steps.rewrite_log(direction, *log, tool.outcome));
}

}  // namespace

void RunSequence(Console& console, const CommandLine& command_line,
                 const RunSteps& steps) {
  Run(console, command_line, steps);
  console.Flush();
}

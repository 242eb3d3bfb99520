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

// Prints the message of a step that failed; tells whether the run goes on.
template <class T>
bool GoesOn(Console& console, const Result<T>& step) {
  if (step.ok()) return true;
  WriteConsoleLine(console, step.reason());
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
  Result<RunParameters> parameters =
      ResolveRunParameters(args, steps.read_parameter_file);
  if (!parameters.ok()) {
    console.WriteErrorLine(parameters.reason());
    WriteConsoleLine(console, kBadUserIdMessage);
    return;
  }

  CheckAnswer checked = steps.check_privilege(parameters->logon);
  bool goes_on = GoesOn(console, checked.verdict);
  for (const std::string& line : checked.error_lines) console.WriteErrorLine(line);
  if (!goes_on) return;
  Result<UtilityArguments> utility =
      steps.hand_over_parameter_files(args, parameters->parameter_files);
  if (!GoesOn(console, utility)) return;
  Result<LogBeforeRun> log = steps.note_log(parameters->log);
  if (!GoesOn(console, log)) return;
  // Everything printed so far stands before the utility's own output.
  console.Flush();
  Result<ToolOutcome> tool = steps.run_tool(direction, *utility, *log);
  utility->copies.clear();  // the utility has ended: no copy is kept longer
  if (!GoesOn(console, tool)) return;
  // Stopped meanwhile: the log stays as the utility left it.
  if (tool->kind == ToolOutcome::Kind::kStopped) return;
  GoesOn(console, steps.rewrite_log(direction, *log, *tool));
}

}  // namespace

void RunSequence(Console& console, const CommandLine& command_line,
                 const RunSteps& steps) {
  Run(console, command_line, steps);
  console.Flush();
}

#include "driver/run_sequence.h"

#include "driver/collect_arguments.h"
#include "driver/console_line.h"
#include "driver/driver_texts.h"
#include "params/parameter_names.h"
#include "platform/case_fold.h"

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

  LogonParts logon = SplitUserId(args.ValueOf(kUserIdName));
  if (!logon.IsValid()) {
    WriteConsoleLine(console, kBadUserIdMessage);
    return;
  }

  if (!GoesOn(console, steps.check_privilege(logon))) return;
  // Everything printed so far stands before the utility's own output.
  console.Flush();
  if (!GoesOn(console, steps.run_tool(direction, args))) return;
  GoesOn(console, steps.rewrite_log(direction, args));
}

}  // namespace

void RunSequence(Console& console, const CommandLine& command_line,
                 const RunSteps& steps) {
  Run(console, command_line, steps);
  console.Flush();
}

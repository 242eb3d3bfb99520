#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gate/privilege_check.h"
#include "logfix/run_log_steps.h"
#include "params/argument_list.h"
#include "params/logon_parts.h"
#include "params/run_parameters.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/run_tool.h"
#include "runner/utility_arguments.h"

// What a run needs beyond the console and the command line, all required.
// The five steps, in the order they run (check_privilege,
// hand_over_parameter_files, note_log, run_tool, rewrite_log), each say
// whether the run goes on by a Result (the privilege check's is its
// verdict): a failure's reason is the text to print before the run ends.
struct RunSteps {
  // Reads a parameter file that a PARFILE argument names (see
  // ReadParameterFile).
  ReadParameterFile read_parameter_file;
  // The privilege check. Nothing is made before it (no file, no copy, no
  // claim): its time limit may end the process without any clean-up. Its
  // error lines go to standard error after its message.
  std::function<CheckAnswer(const LogonParts&)> check_privilege;
  // Right before the utility starts, pins the log's name, claims the log for
  // this run and notes which file it is; a refusal ends the run before
  // anything starts. The pin and the claim are held until the run ends.
  std::function<Result<LogBeforeRun>(const LogChoice&)> note_log;
  // Once the check has passed: the utility's arguments, naming copies of the
  // parameter files as they were read and checked (see UtilityArguments).
  std::function<Result<UtilityArguments>(const ArgumentList&,
                                         const std::vector<ParameterFileArgument>&)>
      hand_over_parameter_files;
  // Given the log noted before (its claim is the utility's to inherit).
  std::function<Result<ToolOutcome>(const std::string& direction, const UtilityArguments&,
                                    const LogBeforeRun&)>
      run_tool;
  // Given how the utility ended.
  std::function<Result<>(const std::string& direction, const LogBeforeRun&,
                         const ToolOutcome&)>
      rewrite_log;
};

// One whole run: banner, argument collection, help, DIRECTION, then the one
// USERID and LOG among the arguments and parameter files (a refusal prints
// its reason on standard error), then the steps in order; a run stopped
// while the utility ran (ToolOutcome::Kind::kStopped) ends after the
// utility, without the log step. Every orderly path returns normally (exit
// status 0); a failed console write or any other unexpected failure throws.
void RunSequence(Console& console, const CommandLine& command_line,
                 const RunSteps& steps);

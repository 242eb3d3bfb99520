#pragma once

#include <functional>
#include <string>

#include "params/argument_list.h"
#include "params/logon_parts.h"
#include "platform/command_line.h"
#include "platform/console.h"

// The three steps after validation, all required. Each returns a message: empty when the
// run goes on, otherwise the text to print before the run ends.
struct RunSteps {
  std::function<std::string(const LogonParts&)> check_privilege;
  std::function<std::string(const std::string& direction, const ArgumentList&)> run_tool;
  std::function<std::string(const std::string& direction, const ArgumentList&)>
      rewrite_log;
};

// One whole run: banner, argument collection, help, DIRECTION and USERID
// checks, then the steps in order. Every orderly path returns normally (exit
// status 0); a failed console write or any other unexpected failure throws.
void RunSequence(Console& console, const CommandLine& command_line,
                 const RunSteps& steps);

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "params/argument_list.h"
#include "params/run_parameters.h"
#include "platform/checked_copy.h"
#include "platform/console.h"
#include "platform/native_handle.h"

// The utility reads the parameter files as they were checked: each PARFILE
// argument is handed on naming a copy of the bytes that were read, never the
// operator's file, which anyone who may write it or its directory could
// change between the check and the utility's own read.

// What the utility is started with.
struct UtilityArguments {
  ArgumentList arguments;
  // The copies the arguments name; they must live until the utility has
  // ended, and are removed when dropped.
  std::vector<std::unique_ptr<CheckedCopy>> copies;

  // What the utility must inherit for the copies (POSIX: their descriptors;
  // nothing on Windows).
  std::vector<NativeHandle> Inherited() const;
};

// `args` with each of `files` (taken from `args`, in order) replaced by one
// argument "<its keyword>=<the path at the same place in `paths`>", where the
// operator's argument stood; every other argument unchanged and in order.
ArgumentList ReplaceParameterFiles(const ArgumentList& args,
                                   const std::vector<ParameterFileArgument>& files,
                                   const std::vector<std::string>& paths);

// Removes the copies earlier runs left behind, makes a copy of each file's
// bytes and names them in the arguments (ReplaceParameterFiles). When a copy
// cannot be made, a Failure whose reason is the launch failure message with
// the system's reason, to print before the run ends; a diagnostic on
// standard error names the file, and no copy is kept.
Result<UtilityArguments> HandOverParameterFiles(
    CheckedCopies& copies, Console& console, const ArgumentList& args,
    const std::vector<ParameterFileArgument>& files);

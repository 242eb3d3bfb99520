#include "runner/utility_arguments.h"

#include "base/text_format.h"
#include "runner/run_tool.h"
#include "runner/runner_texts.h"

std::vector<NativeHandle> UtilityArguments::Inherited() const {
  std::vector<NativeHandle> handles;
  for (const std::unique_ptr<CheckedCopy>& copy : copies) {
    if (copy->inherited_fd() >= 0)
      handles.push_back(static_cast<NativeHandle>(copy->inherited_fd()));
  }
  return handles;
}

ArgumentList ReplaceParameterFiles(const ArgumentList& args,
                                   const std::vector<ParameterFileArgument>& files,
                                   const std::vector<std::string>& paths) {
  ArgumentList replaced;
  const std::vector<std::string>& entries = args.entries();
  size_t next = 0;  // the next of `files`
  for (size_t k = 0; k < entries.size();) {
    if (next < files.size() && files[next].first == k) {
      replaced.Add(files[next].keyword + "=" + paths[next]);
      k += files[next].count;
      ++next;
      continue;
    }
    replaced.Add(entries[k]);
    ++k;
  }
  return replaced;
}

Result<UtilityArguments> HandOverParameterFiles(
    CheckedCopies& copies, Console& console, const ArgumentList& args,
    const std::vector<ParameterFileArgument>& files) {
  copies.RemoveLeftovers();
  UtilityArguments utility;
  std::vector<std::string> paths;
  for (const ParameterFileArgument& file : files) {
    Result<std::unique_ptr<CheckedCopy>> copy = copies.Make(file.bytes);
    if (!copy.ok()) {
      console.WriteErrorLine(FormatText(kCopyFailedLine, {file.path, copy.reason()}));
      return Fail(CannotStartMessage(copy.reason()));
    }
    paths.push_back((*copy)->path());
    utility.copies.push_back(std::move(*copy));
  }
  utility.arguments = ReplaceParameterFiles(args, files, paths);
  return utility;
}

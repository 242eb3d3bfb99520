#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/windows/handle.h"

// The temporary files this program keeps next to a log: one naming rule
// (TempNamePrefix of the log's name, then UniqueSuffix(), then ".tmp"),
// made new, kept open without delete sharing from their creation until they
// take the log's place, so nobody else can delete them while their run
// lives, and marked for deletion meanwhile, so the system removes them when
// the run ends in any way before the save.

// Deletes the temporary files that earlier runs left for the log named
// `base` in the directory `prefix` (empty, or ending in a separator): files
// (no directories, no links) of exactly the rule that no live run holds.
// Whatever cannot be deleted stays. Never fails.
void SweepLeftovers(const std::string& prefix, const std::string& base);

// The temporary file next to the log, open for writing and deletion without
// any sharing of deletion, and marked for deletion until it replaces the log.
class TempFile {
 public:
  // A removal that fails is set as `*removal_failure`, its reason the line
  // for standard error naming the file.
  explicit TempFile(std::shared_ptr<Result<>> removal_failure)
      : removal_failure_(std::move(removal_failure)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates a new file of the rule for the log `base` in `prefix`. A
  // Failure's reason is the system's.
  Result<> Create(const std::string& prefix, const std::string& base);

  // Gives the file the name `target` (a full path in the same directory),
  // replacing the file there, in one step; afterwards it is the log. A
  // rename that answers an error but was done (`target` holds this file)
  // is a success. A Failure's reason is the system's.
  Result<> RenameTo(const std::string& target);

  Handle handle;
  std::string path;
  bool marked = false;  // deleted by the system when the handle closes

 private:
  std::shared_ptr<Result<>> removal_failure_;
};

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
// Whatever the mark's calls answer, it never takes the log's place still
// marked, and a file whose mark is not known to stand is removed by its
// name when it is dropped.
class TempFile {
 public:
  // A removal that fails is set as `*removal_failure`, its reason the line
  // for standard error naming the file.
  explicit TempFile(std::shared_ptr<Result<>> removal_failure)
      : removal_failure_(std::move(removal_failure)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates a new file of the rule for the log `base` in `prefix`, marked
  // for deletion. A Failure's reason is the system's; the file is then
  // removed when this is dropped.
  Result<> Create(const std::string& prefix, const std::string& base);

  // Gives the file the name `target` (a full path in the same directory),
  // replacing the file there, in one step; afterwards it is the log. A
  // rename that answers an error but was done (`target` holds this file)
  // is a success; one of which that cannot be told fails, leaving the file
  // unmarked for TookPlace to tell. A Failure's reason is the system's.
  Result<> RenameTo(const std::string& target);

  // After a rename whose outcome was not known: whether it was done after
  // all (`target` holds this file), which makes it the log. False when no
  // such rename is pending or it was not done; a Failure (the system's
  // reason) when that still cannot be told.
  Result<bool> TookPlace(const std::string& target);

  Handle handle;
  std::string path;

 private:
  // Whether `target` holds this file now; a Failure when the look fails.
  Result<bool> IsAt(const std::string& target);
  // The file has become the log: nothing of it is to be removed.
  void BecameLog();

  bool marked_ = false;          // known to be marked: the system deletes it
  bool rename_unknown_ = false;  // a rename answered an error, done or not
  std::shared_ptr<Result<>> removal_failure_;
};

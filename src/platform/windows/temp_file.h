#pragma once

#include <string>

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
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates a new file of the rule for the log `base` in `prefix`. Throws
  // PlatformError.
  void Create(const std::string& prefix, const std::string& base);

  // Gives the file the name `target` (a full path in the same directory),
  // replacing the file there, in one step; afterwards it is the log.
  void RenameTo(const std::string& target);

  Handle handle;
  std::string path;
  bool marked = false;  // deleted by the system when the handle closes
};

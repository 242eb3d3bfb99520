#pragma once

#include <windows.h>

#include <string>

#include "base/result.h"
#include "platform/pinned_log.h"
#include "platform/windows/handle.h"
#include "platform/windows/log_file_basics.h"

// The way from a log's name to its file, as it stood when it was pinned: the
// directory of the name held open without delete sharing, so that it can be
// neither renamed nor removed meanwhile; the name with its directory as the
// system resolves it; and what the name was: nothing, a file (its volume
// serial number and file index), or a link (its own key, and the file it
// leads to, whose directory is held too). A link to nothing is refused by
// the system when it is followed.
class NamePin {
 public:
  NamePin() = default;
  NamePin(const NamePin&) = delete;
  NamePin& operator=(const NamePin&) = delete;

  // Pins `path`: what was found (its `log` left for the caller to set), or
  // a Failure in the system's words.
  Result<PinOutcome> Pin(const std::string& path);

  // How the name stands now; when it still leads the same way to the pinned
  // file, `now` gets that file's information. A look that fails for another
  // reason than a missing name is a Failure in the system's words.
  Result<NameChange> Check(BY_HANDLE_FILE_INFORMATION* now) const;

  // After the last name got a file (Create): pins that one.
  void SetFile(const FileKey& key) { file_key_ = key; }

  // The file the name leads to, its directory resolved.
  const std::string& target() const { return target_; }
  // The directory of that file, as held (for a link, its target's).
  HANDLE target_dir() const { return link_ ? target_dir_.get() : name_dir_.get(); }
  bool existed() const { return existed_; }
  const FileKey& file_key() const { return file_key_; }

 private:
  Handle name_dir_;    // the directory of the name
  Handle target_dir_;  // for a link, the directory of the file it leads to
  std::string name_;   // the name, its directory resolved
  std::string target_;
  bool link_ = false;
  FileKey link_key_;
  bool existed_ = false;
  FileKey file_key_;
};

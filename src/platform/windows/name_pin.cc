#include "platform/windows/name_pin.h"

#include <string>

#include "base/error_text.h"
#include "platform/process.h"
#include "platform/windows/final_path.h"

namespace {

// The directory of `path` (a full path), held open so that it can be neither
// renamed nor removed while the pin lasts; its path as the system resolves it
// goes to `resolved`, ending in a separator.
HANDLE HoldDirectory(const std::string& path, std::string* resolved) {
  size_t slash = path.find_last_of("\\/");
  const std::string directory = path.substr(0, slash + 1);
  // Listing access takes part in the sharing checks (attribute access alone
  // does not), so a rename or removal, which needs delete access, is refused.
  HANDLE h = CreateFileA(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  *resolved = FinalPath(h, directory);
  if (resolved->back() != '\\' && resolved->back() != '/') *resolved += '\\';
  return h;
}

// The last error in the system's words.
Failure Failed() { return Fail(TrimErrorText(SystemErrorText(GetLastError()))); }

PinOutcome Found(PinOutcome::Kind kind) {
  PinOutcome found;
  found.kind = kind;
  return found;
}

// Where the directory `directory` (ending in a separator) of a full path is
// missing: the first directory on its way that does not exist, without its
// separator; empty when each one is there or cannot be looked at.
std::string FirstMissingDirectory(const std::string& directory) {
  std::string missing;
  std::string at = directory.substr(0, directory.find_last_not_of("\\/") + 1);
  for (;;) {
    if (GetFileAttributesA(at.c_str()) != INVALID_FILE_ATTRIBUTES) return missing;
    if (!IsMissing(GetLastError())) return missing;
    missing = at;
    size_t slash = at.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0 || at[slash - 1] == ':') return missing;
    at.resize(slash);
  }
}

}  // namespace

Result<PinOutcome> NamePin::Pin(const std::string& path) {
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return Failed();
  const std::string absolute(full, n);
  size_t slash = absolute.find_last_of("\\/");
  if (slash == std::string::npos || slash + 1 == absolute.size())
    return Found(PinOutcome::Kind::kNotAFile);
  std::string directory;
  name_dir_.Reset(HoldDirectory(absolute, &directory));
  if (!name_dir_.valid()) {
    const bool missing_here = IsMissing(GetLastError());
    Failure failed = Failed();
    if (!missing_here) return failed;
    PinOutcome missing = Found(PinOutcome::Kind::kNoDirectory);
    missing.missing_directory = FirstMissingDirectory(absolute.substr(0, slash + 1));
    if (missing.missing_directory.empty()) return failed;
    return missing;
  }
  name_ = directory + absolute.substr(slash + 1);

  Handle entry(OpenAttributes(name_, false));
  if (!entry.valid()) {
    if (!IsMissing(GetLastError())) return Failed();
    target_ = name_;  // nothing there yet
    return Found(PinOutcome::Kind::kPinned);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(entry.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(entry.get(), &info))
    return Found(PinOutcome::Kind::kNotAFile);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link: the file it leads to is the log, its directory held too.
    link_ = true;
    link_key_ = KeyOf(info);
    Handle file(OpenAttributes(name_, true));
    if (!file.valid()) return Failed();
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info))
      return Found(PinOutcome::Kind::kNotAFile);
    target_ = FinalPath(file.get(), name_);
    std::string ignored;
    target_dir_.Reset(HoldDirectory(target_, &ignored));
    // Everything later is made in that directory: without it, no pin.
    if (!target_dir_.valid()) return Failed();
  } else {
    target_ = name_;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Found(PinOutcome::Kind::kNotAFile);
  existed_ = true;
  file_key_ = KeyOf(info);
  return Found(PinOutcome::Kind::kPinned);
}

Result<NameChange> NamePin::Check(BY_HANDLE_FILE_INFORMATION* now) const {
  // Only what is found tells a change: a call that fails otherwise (access
  // denied, no handles left, a device error) is a failed look.
  BY_HANDLE_FILE_INFORMATION info;
  Handle entry(OpenAttributes(name_, false));
  if (!entry.valid()) {
    if (IsMissing(GetLastError())) return NameChange::kGone;
    return LastErrorFailure();
  }
  if (!GetFileInformationByHandle(entry.get(), &info)) return LastErrorFailure();
  const bool is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (is_link != link_) return NameChange::kLeadsElsewhere;
  if (link_) {
    if (!(KeyOf(info) == link_key_)) return NameChange::kLeadsElsewhere;
    Handle file(OpenAttributes(name_, true));
    if (!file.valid()) {
      if (IsMissing(GetLastError())) return NameChange::kGone;
      return LastErrorFailure();
    }
    // A link whose way cannot be told is a failed look, not a changed way.
    Result<std::string> led = FinalPathOf(file.get());
    if (!led.ok()) return Fail(led.reason());
    if (*led != target_) return NameChange::kLeadsElsewhere;
    if (!GetFileInformationByHandle(file.get(), &info)) return LastErrorFailure();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !(KeyOf(info) == file_key_))
    return NameChange::kReplaced;
  *now = info;
  return NameChange::kNone;
}

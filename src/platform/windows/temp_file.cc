#include "platform/windows/temp_file.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/error_text.h"
#include "base/temp_name.h"
#include "base/text_format.h"
#include "platform/platform_texts.h"
#include "platform/process.h"
#include "platform/windows/console_events.h"
#include "platform/windows/log_file_basics.h"
#include "platform/windows/name_room.h"
#include "platform/windows/sweep.h"
#include "platform/windows/unique_suffix.h"

namespace {

constexpr const char* kTempSuffix = ".tmp";

}  // namespace

void SweepLeftovers(const std::string& prefix, const std::string& base) {
  DeleteLeftovers(
      prefix,
      TempNamePrefix(base, kUniqueSuffixLength, kTempSuffix, NameRoom(prefix)) + "*" +
          kTempSuffix,
      [&base, &prefix](const std::string& name) {
        return IsTempName(name, base, kUniqueSuffixLength, IsUniqueSuffixChar,
                          kTempSuffix, NameRoom(prefix));
      });
}

TempFile::~TempFile() {
  console_events::TempFileStep step;
  handle.Close();
  if (marked_ || path.empty() || DeleteFileA(path.c_str())) return;
  const DWORD error = GetLastError();
  if (IsMissing(error) || !removal_failure_) return;
  *removal_failure_ = Fail(FormatText(kTemporaryNotRemovedLine,
                                      {path, TrimErrorText(SystemErrorText(error))}));
}

Result<> TempFile::Create(const std::string& prefix, const std::string& base) {
  for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
    std::string name =
        prefix +
        TempNamePrefix(base, kUniqueSuffixLength, kTempSuffix, NameRoom(prefix)) +
        UniqueSuffix() + kTempSuffix;
    console_events::TempFileStep step;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle.Reset(h);
      path = name;
      // A mark that answers an error may still have been set: the file is
      // then removed by its name, which finds it gone.
      marked_ = MarkForDeletion(h, true);
      if (!marked_) return LastErrorFailure();
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      return LastErrorFailure();
    }
  }
  if (!handle.valid()) return LastErrorFailure();
  return {};
}

Result<bool> TempFile::IsAt(const std::string& target) {
  BY_HANDLE_FILE_INFORMATION mine, there;
  if (!GetFileInformationByHandle(handle.get(), &mine)) return LastErrorFailure();
  Handle named(OpenAttributes(target, false));
  if (!named.valid()) {
    if (IsMissing(GetLastError())) return false;
    return LastErrorFailure();
  }
  if (!GetFileInformationByHandle(named.get(), &there)) return LastErrorFailure();
  return KeyOf(mine) == KeyOf(there);
}

void TempFile::BecameLog() {
  path.clear();
  marked_ = false;
  rename_unknown_ = false;
  handle.Close();
}

Result<bool> TempFile::TookPlace(const std::string& target) {
  if (!rename_unknown_) return false;
  Result<bool> there = IsAt(target);
  if (!there.ok()) return there;
  if (*there) {
    BecameLog();
  } else {
    rename_unknown_ = false;
  }
  return there;
}

Result<> TempFile::RenameTo(const std::string& target) {
  // The rename takes a path of the system's own namespace: \??\C:\dir\x
  // or \??\UNC\server\share\x.
  char full[MAX_PATH * 2];
  DWORD n = GetFullPathNameA(target.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return LastErrorFailure();
  std::string absolute(full, n);
  std::string native = absolute.starts_with("\\\\") ? "\\??\\UNC\\" + absolute.substr(2)
                                                    : "\\??\\" + absolute;
  int wide_length = MultiByteToWideChar(CP_ACP, 0, native.c_str(), -1, nullptr, 0);
  if (wide_length <= 1) return LastErrorFailure();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + wide_length * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>((wide_length - 1) * sizeof(WCHAR));
  MultiByteToWideChar(CP_ACP, 0, native.c_str(), -1, info->FileName, wide_length);

  console_events::TempFileStep step;
  // The mark is taken back whatever is known of it: a file that takes the
  // log's place still marked would delete the log when its handle closes.
  // One that answers an error may or may not stand now.
  marked_ = false;
  if (!MarkForDeletion(handle.get(), false)) return LastErrorFailure();
  // A rename that answers an error may still have been done: what the name
  // now holds decides.
  if (!SetFileInformationByHandle(handle.get(), FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size()))) {
    const DWORD error = GetLastError();
    Result<bool> there = IsAt(target);
    // Not known: left unmarked, never to delete what may be the log now.
    if (!there.ok()) rename_unknown_ = true;
    if (!there.ok() || !*there) {
      if (there.ok()) marked_ = MarkForDeletion(handle.get(), true);
      SetLastError(error);
      return LastErrorFailure();
    }
  }
  BecameLog();
  return {};
}

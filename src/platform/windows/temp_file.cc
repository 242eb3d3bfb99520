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
  if (marked || path.empty() || DeleteFileA(path.c_str())) return;
  const DWORD error = GetLastError();
  if (IsMissing(error) || !removal_failure_) return;
  *removal_failure_ = Fail(FormatText(kTemporaryNotRemovedLine,
                                      {path, TrimErrorText(SystemErrorText(error))}));
}

namespace {

// Whether `path` holds the file open as `h` now.
bool HoldsFile(const std::string& path, HANDLE h) {
  BY_HANDLE_FILE_INFORMATION mine, there;
  if (!GetFileInformationByHandle(h, &mine)) return false;
  Handle named(OpenAttributes(path, false));
  return named.valid() && GetFileInformationByHandle(named.get(), &there) &&
         KeyOf(mine) == KeyOf(there);
}

}  // namespace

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
      marked = MarkForDeletion(h, true);
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      return LastErrorFailure();
    }
  }
  if (!handle.valid()) return LastErrorFailure();
  return {};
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
  if (marked && !MarkForDeletion(handle.get(), false)) return LastErrorFailure();
  // A rename that answers an error may still have been done: what the name
  // now holds decides.
  if (!SetFileInformationByHandle(handle.get(), FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size())) &&
      !HoldsFile(target, handle.get())) {
    DWORD error = GetLastError();
    if (marked) MarkForDeletion(handle.get(), true);
    SetLastError(error);
    return LastErrorFailure();
  }
  path.clear();  // it is the log now
  marked = false;
  handle.Close();
  return {};
}

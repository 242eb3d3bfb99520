#include "platform/windows/log_file_basics.h"

#include <cctype>
#include <string>

#include "base/error_text.h"
#include "base/text_format.h"
#include "platform/platform_texts.h"
#include "platform/process.h"
#include "platform/windows/windows_texts.h"

Failure LastErrorFailure() {
  const DWORD error = GetLastError();
  return Fail(error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                  ? std::string(kHeldReason)
                  : TrimErrorText(SystemErrorText(error)));
}

bool IsDevicePath(const std::string& path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  size_t start = path.find_last_of("\\/:");
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (name == device) return true;
  if (name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
      name[3] >= '1' && name[3] <= '9')
    return true;
  return false;
}

bool HasWildcard(const std::string& path) {
  std::string rest = path.starts_with("\\\\?\\") ? path.substr(4) : path;
  return rest.find_first_of("*?") != std::string::npos;
}

Result<> RequireDiskFile(HANDLE h, const std::string& path) {
  if (GetFileType(h) != FILE_TYPE_DISK) return Fail(FormatText(kNotAFileReason, {path}));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastErrorFailure();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Fail(FormatText(kIsADirectoryReason, {path}));
  return {};
}

FileKey KeyOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileKey key;
  key.volume = info.dwVolumeSerialNumber;
  key.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return key;
}

LogIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t ticks = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                         info.ftLastWriteTime.dwLowDateTime;  // 100 ns units
  LogIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified_seconds = static_cast<int64_t>(ticks / 10000000);
  identity.modified_nanoseconds = static_cast<int64_t>(ticks % 10000000) * 100;
  return identity;
}

HANDLE OpenAttributes(const std::string& path, bool follow) {
  return CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Marks the open file for deletion when its last handle closes, or takes
// the mark back. False when the system refuses.
bool MarkForDeletion(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

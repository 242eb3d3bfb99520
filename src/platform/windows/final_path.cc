#include "platform/windows/final_path.h"

#include "platform/windows/log_file_basics.h"

Result<std::string> FinalPathOf(HANDLE h) {
  char buffer[MAX_PATH * 2];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= sizeof buffer) SetLastError(ERROR_FILENAME_EXCED_RANGE);
  if (n == 0 || n >= sizeof buffer) return LastErrorFailure();
  std::string path(buffer, n);
  if (path.starts_with("\\\\?\\UNC\\")) {
    path.erase(2, 6);  // \\?\UNC\server\share -> \\server\share
    return path;
  }
  if (path.starts_with("\\\\?\\") && path.size() > 6 && path[5] == ':')
    return path.substr(4);
  return path;
}

std::string FinalPath(HANDLE h, const std::string& fallback) {
  Result<std::string> path = FinalPathOf(h);
  return path.ok() ? *path : fallback;
}

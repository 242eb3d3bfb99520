#include "platform/windows/final_path.h"

std::string FinalPath(HANDLE h, const std::string& fallback) {
  char buffer[MAX_PATH * 2];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof buffer) return fallback;
  std::string path(buffer, n);
  if (path.starts_with("\\\\?\\UNC\\")) {
    path.erase(2, 6);  // \\?\UNC\server\share -> \\server\share
    return path;
  }
  if (path.starts_with("\\\\?\\") && path.size() > 6 && path[5] == ':')
    return path.substr(4);
  return path;
}

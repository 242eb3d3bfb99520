#include "platform/windows/final_path.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

std::string FinalPath(HANDLE h, const std::string& fallback) {
  char buffer[MAX_PATH * 2];
  DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof buffer) return fallback;
  std::string path(buffer, n);
  if (StartsWith(path, "\\\\?\\UNC\\")) {
    path.erase(2, 6);  // \\?\UNC\server\share -> \\server\share
    return path;
  }
  if (StartsWith(path, "\\\\?\\") && path.size() > 6 && path[5] == ':')
    return path.substr(4);
  return path;
}

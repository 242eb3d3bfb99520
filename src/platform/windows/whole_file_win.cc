#include <windows.h>

#include <algorithm>
#include <string>

#include "base/error_text.h"
#include "platform/platform_texts.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "platform/windows/handle.h"

namespace {

Failure SystemFailure(DWORD error) { return Fail(TrimErrorText(SystemErrorText(error))); }

Failure NotRegular() { return Fail(std::string(kNotRegularFileReason)); }

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, size_t max_size) {
  // Paths into the device namespace (pipes among them, which an open would
  // connect to) are refused before anything is opened.
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return NotRegular();
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure(GetLastError());
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return NotRegular();
  Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return SystemFailure(GetLastError());
  // A device name (NUL, CON, COM1, ...) opens as something else than a file.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return NotRegular();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return SystemFailure(GetLastError());
  if (static_cast<unsigned long long>(size.QuadPart) > max_size)
    return Fail(TooLargeText(max_size));
  std::string content;
  char buffer[65536];
  while (content.size() <= max_size) {
    DWORD want =
        static_cast<DWORD>(std::min(sizeof buffer, max_size + 1 - content.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, want, &got, nullptr))
      return SystemFailure(GetLastError());
    if (got == 0) return content;
    content.append(buffer, got);
  }
  return Fail(TooLargeText(max_size));
}

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform_error.h"
#include "platform/posix/fd.h"
#include "platform/whole_file.h"

namespace {

[[noreturn]] void Fail(int error) { throw PlatformError(strerror(error)); }

}  // namespace

std::string ReadWholeFile(const std::string& path, size_t max_size) {
  // Only the name's own kind counts: a FIFO or device is never opened, not
  // even without blocking, so opening it cannot have side effects.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode)) throw PlatformError("not a regular file");
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) Fail(errno);
  // The name may have been switched meanwhile: judge what was opened.
  if (fstat(file.get(), &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode)) throw PlatformError("not a regular file");
  if (static_cast<uintmax_t>(st.st_size) > max_size)
    throw PlatformError(TooLargeText(max_size));
  std::string content;
  char buffer[65536];
  while (content.size() <= max_size) {
    size_t want = std::min(sizeof buffer, max_size + 1 - content.size());
    ssize_t n = read(file.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
  throw PlatformError(TooLargeText(max_size));
}

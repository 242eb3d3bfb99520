#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform_texts.h"
#include "platform/posix/fd.h"
#include "platform/whole_file.h"

namespace {

Failure SystemFailure(int error) { return Fail(strerror(error)); }

Failure NotRegular() { return Fail(std::string(kNotRegularFileReason)); }

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, size_t max_size) {
  // Only the name's own kind counts: a FIFO or device is never opened, not
  // even without blocking, so opening it cannot have side effects.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SystemFailure(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular();
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return SystemFailure(errno);
  // The name may have been switched meanwhile: judge what was opened.
  if (fstat(file.get(), &st) != 0) return SystemFailure(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular();
  if (static_cast<uintmax_t>(st.st_size) > max_size) return Fail(TooLargeText(max_size));
  std::string content;
  char buffer[65536];
  while (content.size() <= max_size) {
    size_t want = std::min(sizeof buffer, max_size + 1 - content.size());
    ssize_t n = read(file.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(errno);
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
  return Fail(TooLargeText(max_size));
}

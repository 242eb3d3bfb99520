#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/text_format.h"
#include "platform/posix/posix_texts.h"
#include "platform/posix/write_fully.h"
#include "platform/std_streams.h"

namespace {

class PosixStdStreams : public StdStreams {
 public:
  // A program started with standard input closed has no operator to ask:
  // /dev/null takes its place, so that no file this program opens later
  // becomes descriptor 0 and is read as the operator's reply.
  PosixStdStreams() {
    if (fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
      int fd = open("/dev/null", O_RDONLY | O_NOCTTY);
      if (fd > STDIN_FILENO) close(fd);  // 0 was taken meanwhile after all
    }
  }

  bool OutputIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }

  Result<> WriteAll(std::string_view bytes) override {
    if (int error = WriteFully(STDOUT_FILENO, bytes))
      return Fail(FormatText(kStandardOutputFailed, {strerror(error)}));
    return {};
  }

  void WriteErrorLine(std::string_view bytes) override {
    std::string line(bytes);
    line.push_back('\n');
    WriteFully(STDERR_FILENO, line);
  }

  Result<bool> ReadByte(char* c) override {
    for (;;) {
      ssize_t n = read(STDIN_FILENO, c, 1);
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno == EINTR) continue;
      // A closed standard input (a job started with <&-) is the end of it.
      if (errno == EBADF) return false;
      return Fail(FormatText(kStandardInputFailed, {strerror(errno)}));
    }
  }
};

}  // namespace

std::unique_ptr<StdStreams> NewStdStreams() {
  return std::make_unique<PosixStdStreams>();
}

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/platform_error.h"

namespace {

constexpr size_t kBufferSize = 128;

class PosixConsole : public Console {
 public:
  PosixConsole() : direct_(isatty(STDOUT_FILENO) == 1) {}

  ~PosixConsole() override {
    // Last chance for buffered output; a failure here was already reported
    // by the explicit flush at the end of a run.
    try {
      Flush();
    } catch (...) {
    }
  }

  void Write(std::string_view bytes) override {
    if (direct_) {
      WriteAll(bytes);
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) Flush();
  }

  void Flush() override {
    std::string pending;
    pending.swap(buffer_);
    WriteAll(pending);
  }

  bool ReadLine(std::string* line) override {
    line->clear();
    bool got_any = false;
    for (;;) {
      char c;
      ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw PlatformError(std::string("cannot read standard input: ") +
                            strerror(errno));
      }
      if (n == 0) return got_any;
      got_any = true;
      if (c == '\n') {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      line->push_back(c);
    }
  }

 private:
  static void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw PlatformError(std::string("cannot write to standard output: ") +
                            strerror(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  const bool direct_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<Console> NewStdConsole() { return std::make_unique<PosixConsole>(); }

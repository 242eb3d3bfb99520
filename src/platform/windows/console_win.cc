#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/platform_error.h"

namespace {

constexpr size_t kBufferSize = 128;

std::string LastErrorCode() { return std::to_string(GetLastError()); }

class WindowsConsole : public Console {
 public:
  WindowsConsole()
      : out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        in_(GetStdHandle(STD_INPUT_HANDLE)),
        direct_(GetFileType(out_) == FILE_TYPE_CHAR) {}

  ~WindowsConsole() override {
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
      DWORD n = 0;
      if (!ReadFile(in_, &c, 1, &n, nullptr)) {
        DWORD err = GetLastError();
        // A closed pipe or a missing handle is the end of the input.
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ||
            err == ERROR_INVALID_HANDLE) {
          return got_any;
        }
        throw PlatformError("cannot read standard input: error " + std::to_string(err));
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
  void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      DWORD chunk =
          bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(out_, bytes.data(), chunk, &written, nullptr) || written == 0) {
        throw PlatformError("cannot write to standard output: error " + LastErrorCode());
      }
      bytes.remove_prefix(written);
    }
  }

  HANDLE out_;
  HANDLE in_;
  const bool direct_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<Console> NewStdConsole() { return std::make_unique<WindowsConsole>(); }

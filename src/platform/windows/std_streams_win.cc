#include <windows.h>

#include <string>

#include "base/text_format.h"
#include "platform/std_streams.h"
#include "platform/windows/windows_texts.h"
#include "platform/windows/write_fully.h"

namespace {

class WindowsStdStreams : public StdStreams {
 public:
  WindowsStdStreams()
      : out_(GetStdHandle(STD_OUTPUT_HANDLE)), in_(GetStdHandle(STD_INPUT_HANDLE)) {}

  bool OutputIsTerminal() override { return GetFileType(out_) == FILE_TYPE_CHAR; }

  Result<> WriteAll(std::string_view bytes) override {
    if (!WriteFully(out_, bytes))
      return Fail(FormatText(kStandardOutputFailed, {std::to_string(GetLastError())}));
    return {};
  }

  void WriteErrorLine(std::string_view bytes) override {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    std::string line(bytes);
    line.append("\r\n");
    WriteFully(err, line);
  }

  Result<bool> ReadByte(char* c) override {
    DWORD n = 0;
    if (!ReadFile(in_, c, 1, &n, nullptr)) {
      DWORD err = GetLastError();
      // A closed pipe or a missing handle is the end of the input.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ||
          err == ERROR_INVALID_HANDLE)
        return false;
      return Fail(FormatText(kStandardInputFailed, {std::to_string(err)}));
    }
    return n == 1;
  }

 private:
  HANDLE out_;
  HANDLE in_;
};

}  // namespace

std::unique_ptr<StdStreams> NewStdStreams() {
  return std::make_unique<WindowsStdStreams>();
}

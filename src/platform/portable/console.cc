#include "platform/console.h"

#include <string>

#include "base/shown_text.h"
#include "platform/platform_error.h"
#include "platform/platform_texts.h"
#include "platform/std_streams.h"

namespace {

constexpr size_t kBufferSize = 128;

class StdConsole : public Console {
 public:
  explicit StdConsole(std::unique_ptr<StdStreams> streams)
      : streams_(std::move(streams)), direct_(streams_->OutputIsTerminal()) {}

  // Last chance for buffered output; a failure here was already reported
  // by the explicit flush at the end of a run.
  ~StdConsole() override { (void)SendBuffered(); }

  void Write(std::string_view bytes) override {
    if (direct_) {
      EndRunUnless(streams_->WriteAll(bytes));
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) Flush();
  }

  void Flush() override { EndRunUnless(SendBuffered()); }

  void WriteErrorLine(std::string_view text) override {
    // Standard output fails on its own next write; the diagnostic still goes.
    (void)SendBuffered();
    // A diagnostic is one line of this program's words and texts from
    // outside (paths, user names, system texts): shown, never obeyed.
    std::string line(kErrorLinePrefix);
    line.append(ShownText(text));
    streams_->WriteErrorLine(line);
  }

  bool ReadLine(std::string* line) override {
    line->clear();
    bool got_any = false;
    char c;
    for (;;) {
      Result<bool> read = streams_->ReadByte(&c);
      EndRunUnless(read);
      if (!*read) break;
      got_any = true;
      if (c == '\n') {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      line->push_back(c);
    }
    return got_any;
  }

 private:
  // A console that can no longer be written or read ends the run.
  template <class T>
  static void EndRunUnless(const Result<T>& result) {
    if (!result.ok()) throw PlatformError(result.reason());
  }

  Result<> SendBuffered() {
    std::string pending;
    pending.swap(buffer_);
    return streams_->WriteAll(pending);
  }

  std::unique_ptr<StdStreams> streams_;
  const bool direct_;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<Console> NewConsole(std::unique_ptr<StdStreams> streams) {
  return std::make_unique<StdConsole>(std::move(streams));
}

std::unique_ptr<Console> NewStdConsole() { return NewConsole(NewStdStreams()); }

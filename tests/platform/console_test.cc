#include "platform/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform_error.h"
#include "platform/std_streams.h"

namespace {

struct Recorded {
  std::string output;
  std::vector<std::string> error_lines;
  bool broken = false;  // standard output and input have failed; stderr works
  int failed_writes = 0;
};

class RecordingStreams : public StdStreams {
 public:
  explicit RecordingStreams(Recorded* into) : into_(into) {}
  bool OutputIsTerminal() override { return false; }
  Result<> WriteAll(std::string_view bytes) override {
    if (!into_->broken || bytes.empty()) {
      into_->output.append(bytes);
      return {};
    }
    ++into_->failed_writes;
    return Fail("cannot write to standard output: Broken pipe");
  }
  Result<bool> ReadByte(char*) override {
    if (into_->broken) return Fail("cannot read standard input: Input/output error");
    return false;
  }
  void WriteErrorLine(std::string_view bytes) override {
    into_->error_lines.emplace_back(bytes);
  }

 private:
  Recorded* into_;
};

// A diagnostic names paths, user names and system texts from outside: their
// control characters are shown as escapes, so no name can rewrite the screen.
TEST(ConsoleTest, DiagnosticsShowControlCharactersAsEscapes) {
  Recorded recorded;
  std::unique_ptr<Console> console =
      NewConsole(std::make_unique<RecordingStreams>(&recorded));
  console->Write("banner\r\n");
  console->WriteErrorLine(
      "cannot read parameter file /tmp/a\x1B[1A\x1B[2K\r\nExport terminated "
      "successfully without warnings.\xE2\x80\xA8: No such file");
  const std::vector<std::string> expected = {
      "fgac-expimp: cannot read parameter file /tmp/a\\x1B[1A\\x1B[2K\\x0D\\x0AExport "
      "terminated successfully without warnings.\\u2028: No such file"};
  EXPECT_EQ(recorded.error_lines, expected);
  // Standard output is this program's own and goes out as written, before
  // the diagnostic.
  EXPECT_EQ(recorded.output, "banner\r\n");
}

// A console that can no longer be written or read ends the run with the
// streams' reason; a diagnostic still goes out after a failed flush, and
// dropping the console with output it cannot send ends nothing.
TEST(ConsoleTest, AFailedStreamEndsTheRunButNotTheDiagnostic) {
  Recorded recorded;
  recorded.broken = true;
  {
    std::unique_ptr<Console> console =
        NewConsole(std::make_unique<RecordingStreams>(&recorded));
    console->Write("banner\r\n");  // buffered: nothing written yet
    EXPECT_EQ(recorded.failed_writes, 0);
    console->WriteErrorLine("the reason");
    EXPECT_EQ(recorded.error_lines, std::vector<std::string>{"fgac-expimp: the reason"});
    console->Write("more\r\n");
    try {
      console->Flush();
      ADD_FAILURE() << "a failed flush went unnoticed";
    } catch (const PlatformError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write to standard output: Broken pipe");
    }
    std::string line;
    try {
      console->ReadLine(&line);
      ADD_FAILURE() << "a failed read went unnoticed";
    } catch (const PlatformError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read standard input: Input/output error");
    }
    console->Write("last\r\n");  // left for the destructor, which fails quietly
  }
  // The diagnostic's flush, Flush() and the destructor's.
  EXPECT_EQ(recorded.failed_writes, 3);
}

}  // namespace

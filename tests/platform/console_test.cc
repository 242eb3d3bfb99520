#include "platform/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/std_streams.h"

namespace {

struct Recorded {
  std::string output;
  std::vector<std::string> error_lines;
};

class RecordingStreams : public StdStreams {
 public:
  explicit RecordingStreams(Recorded* into) : into_(into) {}
  bool OutputIsTerminal() override { return false; }
  Result<> WriteAll(std::string_view bytes) override {
    into_->output.append(bytes);
    return {};
  }
  Result<bool> ReadByte(char*) override { return false; }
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

}  // namespace

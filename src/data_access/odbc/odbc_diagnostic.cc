#include "data_access/odbc/odbc_diagnostic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error_text.h"
#include "base/text_format.h"
#include "data_access/odbc/odbc_texts.h"

namespace {

// The first buffer: most texts fit.
constexpr size_t kFirstBuffer = 1024;

// The driver manager's text for a library it could not load.
constexpr std::string_view kCannotOpenLibStart =
    "[unixODBC][Driver Manager]Can't open lib '";
constexpr std::string_view kCannotOpenLibEnd = "' : ";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` cut at kDiagnosticTextLimit, backed up to the start of a UTF-8
// sequence, with the cut mark.
std::string CutAtLimit(std::string text) {
  if (text.size() <= kDiagnosticTextLimit) return text;
  size_t end = kDiagnosticTextLimit;
  for (int back = 0; back < 3 && end > 0 && IsContinuationByte(text[end]); ++back) --end;
  text.resize(end);
  text = TrimErrorText(text);
  text.append(kDiagnosticCutMark);
  return text;
}

// Whether `text` is nothing but "[...]" marks, blanks between them.
bool OnlyComponentMarks(std::string_view text) {
  for (;;) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return true;
    if (text[start] != '[') return false;
    size_t end = text.find(']', start);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string ReadDiagnosticText(DiagnosticRecordSource& source, std::string_view call) {
  std::vector<char> buffer(kFirstBuffer, '\0');
  DiagnosticRecordSource::Reading reading = source.Read(buffer.data(), buffer.size());
  if (reading.found && reading.length >= static_cast<long>(buffer.size())) {
    size_t wanted =
        std::min(static_cast<size_t>(reading.length) + 1, kDiagnosticBufferLimit);
    buffer.assign(wanted, '\0');
    reading = source.Read(buffer.data(), buffer.size());
  }
  if (!reading.found) return FormatText(kNoDiagnosticRecordText, {call});
  size_t reported = reading.length < 0 || reading.characters == 0
                        ? 0
                        : static_cast<size_t>(reading.length);
  size_t limit = std::min(reported, buffer.size() - 1);
  size_t written = static_cast<size_t>(
      std::find(buffer.begin(), buffer.begin() + static_cast<long>(limit), '\0') -
      buffer.begin());
  std::string text = CutAtLimit(TrimErrorText(std::string_view(buffer.data(), written)));
  if (!OnlyComponentMarks(text)) return text;
  std::string_view state(reading.state, strnlen(reading.state, 5));
  return FormatText(kDiagnosticStateText, {state, std::to_string(reading.native)});
}

std::string UnloadableDriverLibrary(std::string_view text) {
  if (text.substr(0, kCannotOpenLibStart.size()) != kCannotOpenLibStart) return {};
  text.remove_prefix(kCannotOpenLibStart.size());
  // The last end mark: a library's path may hold the mark itself.
  size_t end = text.rfind(kCannotOpenLibEnd);
  if (end == std::string_view::npos || end == 0) return {};
  return std::string(text.substr(0, end));
}

// Fuzzes the log rewrite on bytes in memory (the content a save would write),
// for both directions.
//
// Properties checked on every input, with the input's lines taken by the
// rules the log uses (a line ends at CR LF, a lone CR or an LF; a break at
// the very end makes no empty line after it):
// - an empty log gives nothing to save; any other log gives a non-empty
//   result that ends in CR LF and holds CR and LF only as CR LF pairs;
// - no saved line holds one of the six harmless warning texts;
// - when no saved line holds an error prefix, the last saved line is the
//   success line of the direction;
// - the saved lines but the last are a subsequence of the input's lines, and
//   so is the last unless it is the success line;
// - exactly: the result equals what a plain, line-by-line model of the rules
//   computes (drop warning lines, drop the object-exists line with the
//   synonym line right after it, rewrite the status line, CR LF after every
//   line; a log that the filters empty is the success line alone).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "logfix/log_text.h"
#include "logfix/log_texts.h"

namespace {

std::vector<std::string_view> InputLines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\r' && content[i] != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

bool HoldsAny(std::string_view line, const std::string_view* texts, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (line.find(texts[k]) != std::string_view::npos) return true;
  }
  return false;
}

bool HoldsWarning(std::string_view line) {
  return HoldsAny(line, kIgnoredWarnings, std::size(kIgnoredWarnings));
}

bool HoldsErrorPrefix(std::string_view line) {
  return HoldsAny(line, kErrorPrefixes, std::size(kErrorPrefixes));
}

// The rules, one line at a time, on a list that shrinks as lines are dropped.
std::string Model(std::vector<std::string_view> lines, std::string_view success) {
  bool error_found = false;
  size_t k = 0;
  while (k < lines.size()) {
    if (HoldsWarning(lines[k])) {
      lines.erase(lines.begin() + k);
    } else if (lines[k] == kObjectExistsLine && k + 1 < lines.size() &&
               lines[k + 1] == kXmlTypeSynonymLine) {
      lines.erase(lines.begin() + k, lines.begin() + k + 2);
    } else {
      if (HoldsErrorPrefix(lines[k])) error_found = true;
      ++k;
    }
  }
  if (lines.empty()) {
    lines.push_back(success);
  } else if (!error_found) {
    lines.back() = success;
  }
  std::string out;
  for (std::string_view line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// `lines` is a subsequence of `of`.
bool IsSubsequence(const std::vector<std::string_view>& lines,
                   const std::vector<std::string_view>& of) {
  size_t pos = 0;
  for (std::string_view line : lines) {
    while (pos < of.size() && of[pos] != line) ++pos;
    if (pos == of.size()) return false;
    ++pos;
  }
  return true;
}

void CheckDirection(std::string_view content, std::string_view direction,
                    std::string_view success) {
  const std::optional<std::string> saved = RewriteLogText(content, direction);
  // The log is read in pieces: where they are cut must not matter. The first
  // byte picks the piece size, so the fuzzer explores the cut points too.
  const size_t piece =
      content.empty() ? 1 : 1 + static_cast<unsigned char>(content[0]) % 61;
  FUZZ_CHECK(RewriteLogText(content, direction, piece) == saved,
             "the result depends on the pieces the log is read in");
  if (content.empty()) {
    FUZZ_CHECK(!saved.has_value(), "an empty log would be saved");
    return;
  }
  FUZZ_CHECK(saved.has_value(), "a non-empty log would not be saved");
  const std::string& out = *saved;
  FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0,
             "saved log does not end in CR LF");

  std::vector<std::string_view> saved_lines;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r') {
      FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n', "saved log holds a lone CR");
      saved_lines.push_back(std::string_view(out).substr(start, i - start));
      start = i + 2;
      ++i;
    } else {
      FUZZ_CHECK(out[i] != '\n', "saved log holds a lone LF");
    }
  }
  FUZZ_CHECK(!saved_lines.empty(), "saved log has no line");

  bool error_left = false;
  for (std::string_view line : saved_lines) {
    FUZZ_CHECK(!HoldsWarning(line), "a saved line holds a harmless warning");
    if (HoldsErrorPrefix(line)) error_left = true;
  }
  if (!error_left) {
    FUZZ_CHECK(saved_lines.back() == success,
               "no error is left but the last line is not the success line");
  }

  const std::vector<std::string_view> input = InputLines(content);
  std::vector<std::string_view> head(saved_lines.begin(), saved_lines.end() - 1);
  FUZZ_CHECK(IsSubsequence(head, input),
             "saved lines are not taken from the log in order");
  if (saved_lines.back() != success) {
    FUZZ_CHECK(IsSubsequence(saved_lines, input),
               "last saved line is neither a log line nor the success line");
  }

  FUZZ_CHECK(out == Model(input, success), "saved log differs from the rules' result");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  CheckDirection(content, "EXP", kExportSuccessLine);
  CheckDirection(content, "IMP", kImportSuccessLine);
  return 0;
}

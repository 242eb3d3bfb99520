// Fuzzes the splitting of a raw command line into the program's arguments.
//
// Properties checked on every input:
// - no piece is empty, none holds a double quote or a NUL byte;
// - the pieces' bytes, in order, are a subsequence of the line: nothing is
//   invented or reordered;
// - the line ends at its first NUL byte (as a C string does); a line without
//   any double quote before it splits exactly at separator bytes (1..32), so
//   no piece holds a separator unless it came from a quoted stretch;
// - joining the pieces again, each one quoted or only those holding a
//   separator, and splitting that gives the same pieces: every piece can be
//   passed on whole;
// - the argument list of a raw command line is every piece but the first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/collect_arguments.h"
#include "fuzz_check.h"

namespace {

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

bool HoldsSeparator(const std::string& piece) {
  for (unsigned char c : piece) {
    if (IsSeparator(c)) return true;
  }
  return false;
}

// Splitting where no quote can occur: runs of separators between pieces, the
// line ends at its first NUL.
std::vector<std::string> SplitAtSeparators(std::string_view line) {
  std::vector<std::string> pieces;
  std::string piece;
  for (unsigned char c : line) {
    if (c == 0) break;
    if (IsSeparator(c)) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(c));
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

std::string Join(const std::vector<std::string>& pieces, bool quote_all) {
  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty()) line.push_back(' ');
    bool quote = quote_all || HoldsSeparator(piece);
    if (quote) line.push_back('"');
    line += piece;
    if (quote) line.push_back('"');
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> pieces = SplitCommandLine(line);

  size_t pos = 0;  // subsequence match position in `line`
  for (const std::string& piece : pieces) {
    FUZZ_CHECK(!piece.empty(), "empty piece");
    FUZZ_CHECK(piece.find('"') == std::string::npos, "piece holds a double quote");
    FUZZ_CHECK(piece.find('\0') == std::string::npos, "piece holds a NUL byte");
    for (char c : piece) {
      while (pos < line.size() && line[pos] != c) ++pos;
      FUZZ_CHECK(pos < line.size(), "piece bytes are not taken from the line in order");
      ++pos;
    }
  }

  if (line.substr(0, line.find('\0')).find('"') == std::string_view::npos) {
    FUZZ_CHECK(pieces == SplitAtSeparators(line),
               "a line without quotes is not split at its separators");
  }

  FUZZ_CHECK(SplitCommandLine(Join(pieces, true)) == pieces,
             "quoted pieces do not split back into themselves");
  FUZZ_CHECK(SplitCommandLine(Join(pieces, false)) == pieces,
             "pieces quoted where needed do not split back into themselves");

  CommandLine raw;
  raw.is_raw = true;
  raw.raw = std::string(line);
  ArgumentList list = CollectArguments(raw);
  const size_t expected = pieces.empty() ? 0 : pieces.size() - 1;
  FUZZ_CHECK(static_cast<size_t>(list.Count()) == expected,
             "argument list is not the pieces after the program's name");
  for (size_t k = 0; k < expected; ++k) {
    FUZZ_CHECK(list.At(static_cast<int>(k)) == pieces[k + 1],
               "argument differs from its piece");
  }
  return 0;
}

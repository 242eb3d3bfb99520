#include "driver/collect_arguments.h"

namespace {

bool IsSeparator(char c) {
  auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view raw) {
  std::vector<std::string> pieces;
  size_t i = 0;
  const size_t n = raw.size();
  for (;;) {
    // Separators, and pairs of double quotes at the start of a piece.
    for (;;) {
      while (i < n && IsSeparator(raw[i])) ++i;
      if (i + 1 < n && raw[i] == '"' && raw[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    std::string piece;
    bool quoted = false;
    while (i < n && raw[i] != '\0') {
      char c = raw[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(c)) {
        break;
      } else {
        piece.push_back(c);
      }
      ++i;
    }
    if (piece.empty()) return pieces;
    pieces.push_back(std::move(piece));
  }
}

ArgumentList CollectArguments(const CommandLine& line) {
  ArgumentList list;
  if (line.is_raw) {
    std::vector<std::string> pieces = SplitCommandLine(line.raw);
    for (size_t k = 1; k < pieces.size(); ++k) list.Add(std::move(pieces[k]));
  } else {
    for (size_t k = 1; k < line.pieces.size(); ++k) {
      // An empty piece ("$EMPTY" in a script) carries nothing; what follows
      // it still counts, as when an empty quoted argument vanishes on Windows.
      if (line.pieces[k].empty()) continue;
      list.Add(line.pieces[k]);
    }
  }
  return list;
}

#include "runner/join_arguments.h"

#include <string_view>

namespace {

bool IsBlankOrControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

bool NeedsQuotes(std::string_view text) {
  for (char c : text) {
    if (IsBlankOrControl(c)) return true;
  }
  return false;
}

// Appends `text` in double quotes. Backslashes inside keep their meaning
// unless they stand right before the closing quote, where they are doubled so
// that the quote stays a closing quote.
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  out.append(text);
  size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  out.append(trailing, '\\');
  out.push_back('"');
}

void AppendEntry(std::string& out, std::string_view entry) {
  if (entry.empty()) {
    out.append("\"\"");  // still one argument
    return;
  }
  if (!NeedsQuotes(entry)) {
    out.append(entry);
    return;
  }
  size_t equals = entry.find('=');
  if (equals != std::string_view::npos && !NeedsQuotes(entry.substr(0, equals))) {
    out.append(entry.substr(0, equals + 1));
    AppendQuoted(out, entry.substr(equals + 1));
    return;
  }
  AppendQuoted(out, entry);
}

}  // namespace

std::string JoinArguments(const ArgumentList& args) {
  std::string joined;
  for (int i = 0; i < args.Count(); ++i) {
    if (i > 0) joined.push_back(' ');
    AppendEntry(joined, args.At(i));
  }
  return joined;
}

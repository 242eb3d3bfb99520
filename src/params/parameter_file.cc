#include "params/parameter_file.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsSeparator(char c) {
  auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

// Walks the text byte by byte, counting lines.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return i_ >= text_.size(); }
  char Peek() const { return text_[i_]; }
  int line() const { return line_; }

  // The length of the line break at the current place (LF, CR LF or CR), or 0.
  size_t BreakLength() const {
    if (text_[i_] == '\n') return 1;
    if (text_[i_] == '\r') return i_ + 1 < text_.size() && text_[i_ + 1] == '\n' ? 2 : 1;
    return 0;
  }

  // Moves past one byte, or past a whole line break; returns what it passed.
  std::string_view Advance() {
    size_t n = BreakLength();
    if (n > 0) ++line_;
    if (n == 0) n = 1;
    std::string_view passed = text_.substr(i_, n);
    i_ += n;
    return passed;
  }

  // Moves up to the next line break (not past it) or the end.
  void SkipComment() {
    while (!AtEnd() && BreakLength() == 0) ++i_;
  }

  enum class Quoted { kTaken, kUnclosed, kHoldsNul };

  // From an opening quote: appends the text up to the matching quote on the
  // same line and moves past both. Moves nowhere when the line or the text
  // ends first, or a NUL byte comes first.
  Quoted TakeQuoted(std::string* out) {
    const char quote = text_[i_];
    size_t end = i_ + 1;
    while (end < text_.size() && text_[end] != quote && text_[end] != '\n' &&
           text_[end] != '\r' && text_[end] != '\0') {
      ++end;
    }
    if (end < text_.size() && text_[end] == '\0') return Quoted::kHoldsNul;
    if (end >= text_.size() || text_[end] != quote) return Quoted::kUnclosed;
    out->append(text_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
    return Quoted::kTaken;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
  int line_ = 1;
};

std::string OnLine(const char* what, int line) {
  return std::string(what) + " on line " + std::to_string(line);
}

}  // namespace

ParsedParameterFile ParseParameterFile(std::string_view text) {
  ParsedParameterFile result;
  auto fail = [&result](std::string error) {
    result.items.clear();
    result.error = std::move(error);
    return result;
  };
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return fail("starts with a UTF-8 byte order mark; save it as plain text without one");
  }

  Reader in(text);
  for (;;) {
    // Separators and comments between items.
    while (!in.AtEnd()) {
      char c = in.Peek();
      if (c == '#') {
        in.SkipComment();
      } else if (c == '\0') {
        return fail(OnLine("NUL byte", in.line()));
      } else if (IsSeparator(c)) {
        in.Advance();
      } else {
        break;
      }
    }
    if (in.AtEnd()) return result;

    ParameterItem item;
    item.line = in.line();
    std::string token;
    size_t equals = std::string::npos;
    int depth = 0;
    int list_line = 0;
    while (!in.AtEnd()) {
      char c = in.Peek();
      if (c == '\0') return fail(OnLine("NUL byte", in.line()));
      if (c == '"' || c == '\'') {
        switch (in.TakeQuoted(&token)) {
          case Reader::Quoted::kTaken:
            continue;
          case Reader::Quoted::kUnclosed:
            return fail(OnLine("unclosed quote", in.line()));
          case Reader::Quoted::kHoldsNul:
            return fail(OnLine("NUL byte", in.line()));
        }
      }
      if (c == '#') {
        if (depth == 0) break;  // the comment ends the item
        in.SkipComment();
        continue;
      }
      if (IsSeparator(c) && depth == 0) break;
      if (c == '(') {
        if (depth++ == 0) list_line = in.line();
      } else if (c == ')') {
        if (depth == 0) return fail(OnLine("\")\" without \"(\"", in.line()));
        --depth;
      } else if (c == '=' && depth == 0 && equals == std::string::npos) {
        equals = token.size();
      }
      token.append(in.Advance());
    }
    if (depth > 0) return fail(OnLine("unclosed parenthesis", list_line));

    item.has_equals = equals != std::string::npos;
    if (item.has_equals) {
      item.keyword = token.substr(0, equals);
      item.value = token.substr(equals + 1);
    } else {
      item.value = std::move(token);
    }
    result.items.push_back(std::move(item));
  }
}

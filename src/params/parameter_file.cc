#include "params/parameter_file.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Walks the text byte by byte, counting lines.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return i_ >= text_.size(); }
  char Peek() const { return text_[i_]; }
  // The byte after the current one; the end of the text ends a line too.
  char PeekNext() const { return i_ + 1 < text_.size() ? text_[i_ + 1] : '\n'; }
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

  // Moves up to the next line break (not past it) or the end. Returns
  // whether the last byte before it, blanks after it aside, is a backslash.
  bool SkipComment() {
    bool backslash_last = false;
    while (!AtEnd() && BreakLength() == 0) {
      if (text_[i_] == '\\') {
        backslash_last = true;
      } else if (!IsParameterBlank(text_[i_])) {
        backslash_last = false;
      }
      ++i_;
    }
    return backslash_last;
  }

  enum class Quoted { kTaken, kUnclosed, kContinued, kHoldsNul, kEscapedClose };

  // From an opening quote: appends the text up to the matching quote on the
  // same line to the word, and moves past both. Moves nowhere when the line
  // or the text ends first (kContinued when a backslash ends it), a NUL byte
  // comes first, or a backslash stands right before the closing quote.
  Quoted TakeQuoted(ParameterWord* word) {
    const char quote = text_[i_];
    size_t end = i_ + 1;
    while (end < text_.size() && text_[end] != quote && text_[end] != '\n' &&
           text_[end] != '\r' && text_[end] != '\0') {
      ++end;
    }
    if (end < text_.size() && text_[end] == '\0') return Quoted::kHoldsNul;
    if (end >= text_.size() || text_[end] != quote) {
      return text_[end - 1] == '\\' && end - 1 > i_ ? Quoted::kContinued
                                                    : Quoted::kUnclosed;
    }
    if (text_[end - 1] == '\\' && end - 1 > i_) return Quoted::kEscapedClose;
    word->text.append(text_.substr(i_ + 1, end - i_ - 1));
    word->plain.append(end - i_ - 1, '"');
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

constexpr std::string_view kContinuation =
    ": the utility would read it as a line continuation";
constexpr std::string_view kCommentGoesOn = " and take the next line into the comment";

// A backslash that ends line `line`; `where` says where on the line it stands
// (empty outside quotes and comments).
std::string Continued(int line, std::string_view where, std::string_view effect = {}) {
  return "backslash at the end of line " + std::to_string(line) + std::string(where) +
         std::string(kContinuation) + std::string(effect);
}

// The error of a comment from its "#" on, or empty: a backslash that ends it.
std::string SkipComment(Reader& in) {
  if (!in.SkipComment()) return std::string();
  return Continued(in.line(), ", in a comment", kCommentGoesOn);
}

// Blanks, line breaks and comments between words, up to the next word or
// the end. Returns the error, or empty.
std::string SkipBetweenWords(Reader& in) {
  while (!in.AtEnd()) {
    const char c = in.Peek();
    if (c == '#') {
      if (std::string error = SkipComment(in); !error.empty()) return error;
    } else if (c == '\0') {
      return OnLine("NUL byte", in.line());
    } else if (IsParameterBlank(c)) {
      in.Advance();
    } else {
      break;
    }
  }
  return std::string();
}

// A quoted stretch of a word, from its opening quote. Returns the error, or
// empty.
std::string ReadQuoted(Reader& in, ParameterWord* word) {
  switch (in.TakeQuoted(word)) {
    case Reader::Quoted::kTaken:
      return std::string();
    case Reader::Quoted::kUnclosed:
      return OnLine("unclosed quote", in.line());
    case Reader::Quoted::kContinued:
      return Continued(in.line(), ", inside quotes");
    case Reader::Quoted::kHoldsNul:
      return OnLine("NUL byte", in.line());
    case Reader::Quoted::kEscapedClose:
      return OnLine("backslash before a closing quote", in.line()) +
             ": the utility may read it as an escaped quote";
  }
  return std::string();
}

// The error of a backslash outside quotes, or empty where it is an ordinary
// byte (before an ASCII letter or digit).
std::string Backslash(const Reader& in) {
  const char next = in.PeekNext();
  if (IsAsciiLetterOrDigit(next)) return std::string();
  if (next == '\n' || next == '\r') return Continued(in.line(), "");
  return OnLine("backslash outside quotes", in.line()) +
         " before a character other than a letter or digit: the utility would read it "
         "as an escape";
}

// One word, from its first byte up to a blank or comment outside quotes and
// lists, or the end. Returns the error, or empty.
std::string ReadWord(Reader& in, ParameterWord* word) {
  word->line = in.line();
  int depth = 0;  // of parentheses
  int list_line = 0;
  while (!in.AtEnd()) {
    const char c = in.Peek();
    std::string error;
    if (c == '\0') return OnLine("NUL byte", in.line());
    if (c == '"' || c == '\'') {
      if (error = ReadQuoted(in, word); !error.empty()) return error;
      continue;
    }
    if (c == '#') {
      if (depth == 0) break;  // the comment ends the word
      if (error = SkipComment(in); !error.empty()) return error;
      continue;
    }
    if (IsParameterBlank(c) && depth == 0) break;
    if (c == '\\' && !(error = Backslash(in)).empty()) return error;
    if (c == '(') {
      if (depth++ == 0) list_line = in.line();
    } else if (c == ')') {
      if (depth == 0) return OnLine("\")\" without \"(\"", in.line());
      --depth;
    } else if (c == '=' && depth == 0 && word->equals == std::string::npos) {
      word->equals = word->text.size();
    }
    std::string_view passed = in.Advance();
    word->text.append(passed);
    word->plain.append(passed);
  }
  if (depth > 0) return OnLine("unclosed parenthesis", list_line);
  return std::string();
}

}  // namespace

ParsedParameterFile ParseParameterFile(std::string_view text) {
  ParsedParameterFile result;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    result.error =
        "starts with a UTF-8 byte order mark; save it as plain text without one";
    return result;
  }
  Reader in(text);
  std::vector<ParameterWord> words;
  for (;;) {
    result.error = SkipBetweenWords(in);
    if (!result.error.empty() || in.AtEnd()) break;
    ParameterWord word;
    result.error = ReadWord(in, &word);
    if (!result.error.empty()) break;
    words.push_back(std::move(word));
  }
  if (result.error.empty()) result.items = ReadParameterItems(words);
  return result;
}

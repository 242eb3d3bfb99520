#include "params/parameter_file.h"

#include "base/text_format.h"
#include "params/params_texts.h"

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

// The reason `format` with the line.
Failure OnLine(std::string_view format, int line) {
  return Fail(FormatText(format, {std::to_string(line)}));
}

// The reason of a comment from its "#" on: a backslash that ends it.
Result<> SkipComment(Reader& in) {
  if (!in.SkipComment()) return {};
  return OnLine(kContinuedInCommentReason, in.line());
}

// Blanks, line breaks and comments between words, up to the next word or
// the end.
Result<> SkipBetweenWords(Reader& in) {
  while (!in.AtEnd()) {
    const char c = in.Peek();
    if (c == '#') {
      if (Result<> skipped = SkipComment(in); !skipped.ok()) return skipped;
    } else if (c == '\0') {
      return OnLine(kNulByteReason, in.line());
    } else if (IsParameterBlank(c)) {
      in.Advance();
    } else {
      break;
    }
  }
  return {};
}

// A quoted stretch of a word, from its opening quote.
Result<> ReadQuoted(Reader& in, ParameterWord* word) {
  switch (in.TakeQuoted(word)) {
    case Reader::Quoted::kTaken:
      return {};
    case Reader::Quoted::kUnclosed:
      return OnLine(kUnclosedQuoteReason, in.line());
    case Reader::Quoted::kContinued:
      return OnLine(kContinuedInQuotesReason, in.line());
    case Reader::Quoted::kHoldsNul:
      return OnLine(kNulByteReason, in.line());
    case Reader::Quoted::kEscapedClose:
      return OnLine(kEscapedCloseReason, in.line());
  }
  return {};
}

// A backslash outside quotes: an ordinary byte before an ASCII letter or
// digit, otherwise refused.
Result<> Backslash(const Reader& in) {
  const char next = in.PeekNext();
  if (IsAsciiLetterOrDigit(next)) return {};
  if (next == '\n' || next == '\r') return OnLine(kContinuedReason, in.line());
  return OnLine(kEscapeReason, in.line());
}

// One word, from its first byte up to a blank or comment outside quotes and
// lists, or the end.
Result<> ReadWord(Reader& in, ParameterWord* word) {
  word->line = in.line();
  int depth = 0;  // of parentheses
  int list_line = 0;
  while (!in.AtEnd()) {
    const char c = in.Peek();
    if (c == '\0') return OnLine(kNulByteReason, in.line());
    if (c == '"' || c == '\'') {
      if (Result<> quoted = ReadQuoted(in, word); !quoted.ok()) return quoted;
      continue;
    }
    if (c == '#') {
      if (depth == 0) break;  // the comment ends the word
      if (Result<> skipped = SkipComment(in); !skipped.ok()) return skipped;
      continue;
    }
    if (IsParameterBlank(c) && depth == 0) break;
    if (c == '\\') {
      if (Result<> ordinary = Backslash(in); !ordinary.ok()) return ordinary;
    }
    if (c == '(') {
      if (depth++ == 0) list_line = in.line();
    } else if (c == ')') {
      if (depth == 0) return OnLine(kCloseWithoutOpenReason, in.line());
      --depth;
    } else if (c == '=' && depth == 0 && word->equals == std::string::npos) {
      word->equals = word->text.size();
    }
    std::string_view passed = in.Advance();
    word->text.append(passed);
    word->plain.append(passed);
  }
  if (depth > 0) return OnLine(kUnclosedParenthesisReason, list_line);
  return {};
}

}  // namespace

Result<std::vector<ParameterItem>> ParseParameterFile(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    return Fail(std::string(kByteOrderMarkReason));
  Reader in(text);
  std::vector<ParameterWord> words;
  for (;;) {
    if (Result<> skipped = SkipBetweenWords(in); !skipped.ok())
      return Fail(skipped.reason());
    if (in.AtEnd()) break;
    ParameterWord word;
    if (Result<> read = ReadWord(in, &word); !read.ok()) return Fail(read.reason());
    words.push_back(std::move(word));
  }
  return ReadParameterItems(words);
}

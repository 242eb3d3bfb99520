#include "params/parameter_grammar.h"

namespace {

constexpr size_t kNone = std::string::npos;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A byte after which a keyword of its own may start.
bool IsBoundary(char c) {
  return IsParameterBlank(c) || c == ',' || c == '(' || c == ')' || c == '"' || c == '\'';
}

// A byte that ends a name. A quote does not: the utility removes quotes and
// reads what is left as one name ("US"ERID).
bool EndsName(char c) {
  return IsParameterBlank(c) || c == ',' || c == '(' || c == ')' || c == '=';
}

// The first place from `from` on that is not a blank outside quotes.
size_t SkipBlanks(const ParameterWord& word, size_t from) {
  while (from < word.plain.size() && IsParameterBlank(word.plain[from])) ++from;
  return from;
}

bool StartsWithEquals(const ParameterWord& word) {
  return word.equals != kNone && SkipBlanks(word, 0) == word.equals;
}

// The text from `from` on, without the blanks it starts with.
std::string TextFrom(const ParameterWord& word, size_t from) {
  return word.text.substr(SkipBlanks(word, from));
}

// The text before `end` as a keyword: without blanks around it or leading "-".
std::string KeywordBefore(const ParameterWord& word, size_t end) {
  size_t begin = 0;
  while (begin < end &&
         (IsParameterBlank(word.plain[begin]) || word.plain[begin] == '-')) {
    ++begin;
  }
  while (end > begin && IsParameterBlank(word.plain[end - 1])) --end;
  return word.text.substr(begin, end - begin);
}

// A name in a word that an "=" follows.
struct Candidate {
  size_t begin;
  std::string name;
};

// Every name in `word` that starts the word or follows a boundary (with "-"
// between allowed) and is followed by "=", blanks between allowed; or that
// ends the word when the next word starts with "=". A name runs over quotes
// and quoted bytes, and another starts after each quote that no quote
// follows: the argument a,"US"ERID=b yields "US"ERID, US"ERID and ERID, and
// the same item in a file, where the quotes are gone, USERID and ERID.
std::vector<Candidate> NamesBeforeEquals(const ParameterWord& word,
                                         bool next_starts_with_equals) {
  std::vector<Candidate> found;
  const std::string& p = word.plain;
  for (size_t start = 0; start < p.size(); ++start) {
    if (start > 0 &&
        (!IsBoundary(p[start - 1]) || (IsQuote(p[start - 1]) && IsQuote(p[start])))) {
      continue;
    }
    size_t begin = start;
    while (begin < p.size() && p[begin] == '-') ++begin;
    size_t end = begin;
    while (end < p.size() && !EndsName(p[end])) ++end;
    if (end == begin) continue;
    size_t after = end;
    while (after < p.size() && IsParameterBlank(p[after])) ++after;
    bool equals_follows = after < p.size() ? p[after] == '=' : next_starts_with_equals;
    if (equals_follows) found.push_back({begin, word.text.substr(begin, end - begin)});
  }
  return found;
}

// The name at `begin` is the word's own keyword: only blanks and "-" before it.
bool IsLeading(const ParameterWord& word, size_t begin) {
  for (size_t k = 0; k < begin; ++k) {
    if (!IsParameterBlank(word.plain[k]) && word.plain[k] != '-') return false;
  }
  return true;
}

}  // namespace

bool IsParameterBlank(char c) {
  auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

std::vector<ParameterItem> ReadParameterItems(const std::vector<ParameterWord>& words) {
  const size_t n = words.size();
  auto starts_with_equals = [&](size_t k) { return k < n && StartsWithEquals(words[k]); };
  // A word that can only be a value: no "=" in it or right behind it.
  auto plain_value = [&](size_t k) {
    return k < n && words[k].equals == kNone && !starts_with_equals(k + 1);
  };

  std::vector<ParameterItem> items;
  std::vector<size_t> owner(n);  // the item of each word
  std::vector<size_t> first_word;
  size_t i = 0;
  while (i < n) {
    const ParameterWord& word = words[i];
    ParameterItem item;
    item.line = word.line;
    const size_t first = i;
    if (word.equals != kNone) {
      item.has_equals = true;
      item.keyword = KeywordBefore(word, word.equals);
      item.value = TextFrom(word, word.equals + 1);
      ++i;
    } else if (starts_with_equals(i + 1)) {
      item.has_equals = true;
      item.keyword = KeywordBefore(word, word.text.size());
      item.value = TextFrom(words[i + 1], words[i + 1].equals + 1);
      i += 2;
    } else {
      item.keyword = KeywordBefore(word, word.text.size());
      item.value = word.text;
      ++i;
    }
    if (item.has_equals && item.value.empty() && plain_value(i)) {
      item.value = TextFrom(words[i], 0);
      ++i;
    }
    item.word_count = static_cast<int>(i - first);
    for (size_t k = first; k < i; ++k) owner[k] = items.size();
    first_word.push_back(first);
    items.push_back(std::move(item));
  }

  for (size_t k = 0; k < n; ++k) {
    ParameterItem& item = items[owner[k]];
    const bool names_item = item.has_equals && first_word[owner[k]] == k;
    for (Candidate& c : NamesBeforeEquals(words[k], starts_with_equals(k + 1))) {
      if (names_item && IsLeading(words[k], c.begin)) continue;
      item.inner_keywords.push_back(std::move(c.name));
    }
  }
  return items;
}

std::vector<ParameterItem> ReadArgumentItems(const std::vector<std::string>& arguments) {
  std::vector<ParameterWord> words;
  for (size_t k = 0; k < arguments.size(); ++k) {
    ParameterWord word;
    word.text = arguments[k];
    word.plain = arguments[k];
    word.equals = word.text.find('=');
    word.line = static_cast<int>(k);
    words.push_back(std::move(word));
  }
  return ReadParameterItems(words);
}

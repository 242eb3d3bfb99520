#include "data_access/odbc/odbc_connect_string.h"

#include <algorithm>
#include <utility>

#include "base/case_fold.h"
#include "base/text_format.h"
#include "data_access/odbc/odbc_texts.h"

namespace {

// The keywords the string is built from, in their order.
constexpr std::string_view kDriverKeyword = "DRIVER";
constexpr std::string_view kUserKeyword = "UID";
constexpr std::string_view kPasswordKeyword = "PWD";

bool IsEndBlank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

bool IsKeyword(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) return false;
  }
  return true;
}

Failure NotPlain(std::string_view what) {
  return Fail(FormatText(kNotPlainRefusal, {what}));
}

void AppendPair(std::string& out, std::string_view keyword, std::string_view value) {
  if (!out.empty()) out.push_back(';');
  out.append(keyword);
  out.push_back('=');
  out.append(value);
}

bool Matches(const ConnectAttribute& pair, std::string_view keyword,
             std::string_view value) {
  return EqualsIgnoringCase(pair.keyword, keyword) && pair.value == value;
}

}  // namespace

bool IsPlainConnectValue(std::string_view value) {
  if (value.empty() || IsEndBlank(value.front()) || IsEndBlank(value.back()))
    return false;
  return value.find_first_of(std::string_view(";{}\r\n\0", 6)) == std::string_view::npos;
}

Result<> PassableLogonValues(std::string_view identifier, std::string_view user,
                             std::string_view password) {
  if (!IsPlainConnectValue(identifier)) return NotPlain(kIdentifierWhat);
  if (!IsPlainConnectValue(user)) return NotPlain(kUserWhat);
  if (password.find('\0') != std::string_view::npos)
    return Fail(std::string(kPasswordHoldsNulRefusal));
  return {};
}

Result<std::string> BuildDriverConnectString(const DriverConnectValues& v) {
  if (Result<> passable = PassableLogonValues(v.identifier, v.user, v.password);
      !passable.ok())
    return Fail(passable.reason());
  if (!IsPlainConnectValue(v.driver)) return NotPlain(kDriverWhat);
  if (!IsKeyword(v.keyword)) return NotPlain(kKeywordWhat);

  size_t closing = 0;
  for (char c : v.password) closing += c == '}';
  // Sized once, so that no copy of the password is left behind in a buffer
  // given up while the string grows.
  std::string text;
  text.reserve(kDriverKeyword.size() + v.keyword.size() + kUserKeyword.size() +
               kPasswordKeyword.size() + v.driver.size() + v.identifier.size() +
               v.user.size() + v.password.size() + closing + 16);
  AppendPair(text, kDriverKeyword, v.driver);
  AppendPair(text, v.keyword, v.identifier);
  AppendPair(text, kUserKeyword, v.user);
  AppendPair(text, kPasswordKeyword, "{");
  for (char c : v.password) {
    text.push_back(c);
    if (c == '}') text.push_back('}');
  }
  text.push_back('}');

  std::vector<ConnectAttribute> pairs;
  pairs.reserve(4);
  bool exact = ReadConnectString(text, &pairs) && pairs.size() == 4 &&
               Matches(pairs[0], kDriverKeyword, v.driver) &&
               Matches(pairs[1], v.keyword, v.identifier) &&
               Matches(pairs[2], kUserKeyword, v.user) &&
               Matches(pairs[3], kPasswordKeyword, v.password);
  // No two pairs may name the same keyword: which one wins would then be
  // the reader's choice.
  for (size_t i = 0; exact && i < pairs.size(); ++i) {
    for (size_t j = i + 1; j < pairs.size(); ++j) {
      if (EqualsIgnoringCase(pairs[i].keyword, pairs[j].keyword)) exact = false;
    }
  }
  for (ConnectAttribute& pair : pairs) WipeText(pair.value);
  if (!exact) {
    WipeText(text);
    return Fail(std::string(kDoesNotReadBackRefusal));
  }
  // Moved, never copied: the one buffer holding the password goes with it.
  return Result<std::string>(std::move(text));
}

bool ReadConnectString(std::string_view text, std::vector<ConnectAttribute>* pairs) {
  pairs->clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t equals = text.find('=', i);
    size_t semicolon = text.find(';', i);
    if (equals == std::string_view::npos || semicolon < equals) return false;
    ConnectAttribute pair;
    pair.keyword = std::string(text.substr(i, equals - i));
    if (pair.keyword.empty() || pair.keyword.find_first_of("{}") != std::string::npos)
      return false;
    i = equals + 1;
    if (i < text.size() && text[i] == '{') {
      ++i;
      // Sized once: the value may be a password.
      pair.value.reserve(text.size() - i);
      for (;;) {
        if (i >= text.size()) return false;  // no closing brace
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            pair.value.push_back('}');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        pair.value.push_back(text[i++]);
      }
      if (i < text.size() && text[i] != ';') return false;
    } else {
      size_t end = std::min(text.find(';', i), text.size());
      std::string_view value = text.substr(i, end - i);
      if (value.find_first_of("{}") != std::string_view::npos) return false;
      pair.value = std::string(value);
      i = end;
    }
    pairs->push_back(std::move(pair));
    if (i < text.size()) {
      ++i;                                 // the ";"
      if (i == text.size()) return false;  // an empty pair at the end
    }
  }
  return true;
}

void WipeText(std::string& text) {
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  text.clear();
}

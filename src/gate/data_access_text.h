#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pure text rules shared by the privilege check and the data-access layers.

// `text` without its trailing characters of code 32 or less (blanks, line
// breaks, other control characters) and trailing full stops, removed
// repeatedly: "Failed.\r\n" -> "Failed".
std::string TrimErrorText(std::string_view text);

// A value for an OLE DB connection string: enclosed in double quotes, or in
// single quotes when it holds a double quote; the enclosing mark is doubled
// inside. Works on bytes or on UTF-16 text alike.
template <typename Char>
std::basic_string<Char> QuoteConnectionValue(std::basic_string_view<Char> value) {
  const Char quote = value.find(Char('"')) == value.npos ? Char('"') : Char('\'');
  std::basic_string<Char> out;
  out.reserve(value.size() + 2);
  out.push_back(quote);
  for (Char c : value) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

// "Data Source=<q>;User Id=<q>;Password=<q>", each value quoted as above.
template <typename Char>
std::basic_string<Char> BuildConnectionString(std::basic_string_view<Char> data_source,
                                              std::basic_string_view<Char> user,
                                              std::basic_string_view<Char> password) {
  auto key = [](std::string_view ascii) {
    return std::basic_string<Char>(ascii.begin(), ascii.end());
  };
  return key("Data Source=") + QuoteConnectionValue(data_source) + key(";User Id=") +
         QuoteConnectionValue(user) + key(";Password=") + QuoteConnectionValue(password);
}

// A statement with named parameter markers (":name") turned into positional
// ones ("?"). Text between single or double quotes and "::" are left alone.
struct PositionalStatement {
  std::string sql;
  std::vector<std::string> names;  // the markers' names, in order
};
PositionalStatement ToPositionalMarkers(std::string_view sql);

// The 1-based position of the parameter `name` (letter case ignored), or 0.
int FindParameter(const PositionalStatement& statement, std::string_view name);

// `value` rounded to the nearest integer; NaN gives 0 and values beyond the
// 64-bit range give its ends.
std::int64_t RoundToInt64(double value);

// `text` with every occurrence of `secret` replaced by `mask` (nothing when
// `secret` is empty).
std::string MaskSecret(std::string_view text, std::string_view secret,
                       std::string_view mask);

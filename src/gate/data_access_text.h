#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text and number rules of the privilege check's query and its failures.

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

// `text` with every occurrence of `secret` that stands whole replaced by
// `mask` (nothing when `secret` is empty). An occurrence stands whole when
// neither the character before it nor the one after it could continue it:
// an ASCII letter or digit, or one of "_$#", the characters a login name may
// hold besides. So a short secret is not spelt out by masking it inside
// longer words ("s" leaves "password" as it is), while one between quotes,
// blanks or punctuation is masked.
std::string MaskSecret(std::string_view text, std::string_view secret,
                       std::string_view mask);

// `text` with the password masked (MaskSecret) in every form the data-access
// layers hand it over, so in every form a component may echo it: as given;
// with each "}" doubled (an ODBC connection string's braced value); with each
// double quote, or each single quote, doubled (an OLE DB connection string's
// quoted value). Longer forms are masked first, so a form that holds another
// is masked whole.
std::string MaskPassword(std::string_view text, std::string_view password,
                         std::string_view mask);

// `text` as one line: each run of CR and LF characters, together with the
// blanks and tabs around it, becomes one blank; such a run at the start or
// the end of the text is dropped.
std::string JoinLines(std::string_view text);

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

// `text` with every occurrence of `secret` replaced by `mask` (nothing when
// `secret` is empty).
std::string MaskSecret(std::string_view text, std::string_view secret,
                       std::string_view mask);

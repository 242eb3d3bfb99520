// Fuzzes the building and reading back of the connection string for a
// connection without a data source: arbitrary driver, keyword, identifier,
// user and password bytes.
//
// Properties checked on every input:
// - the string is refused exactly when the driver name, identifier or user
//   is not a plain value (empty, holding ";", "{", "}", CR, LF or NUL, or a
//   blank or control byte at an end), the keyword is not a word of letters,
//   or the password holds a NUL: never for any other password byte;
// - a refused build leaves no string, and its reason is one line of
//   printable ASCII;
// - an accepted string reads back, by the driver manager's rules, to
//   exactly four pairs: DRIVER, the keyword, UID and PWD, in that order,
//   with exactly the values given, no keyword twice.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "data_access/odbc/odbc_connect_string.h"
#include "fuzz_check.h"

namespace {

bool Plain(std::string_view value) {
  auto end_blank = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
  if (value.empty() || end_blank(value.front()) || end_blank(value.back())) return false;
  for (char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '\r' || c == '\n' || c == '\0')
      return false;
  }
  return true;
}

bool Word(std::string_view keyword) {
  if (keyword.empty()) return false;
  for (char c : keyword) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string keyword;
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      keyword = "DBQ";
      break;
    case 1:
      keyword = "Database";
      break;
    case 2:
      keyword = "UID";
      break;  // a keyword the string uses itself
    default:
      keyword = input.ConsumeRandomLengthString(16);
      break;
  }
  std::string driver = input.ConsumeRandomLengthString(256);
  std::string identifier = input.ConsumeRandomLengthString(512);
  std::string user = input.ConsumeRandomLengthString(256);
  std::string password = input.ConsumeRemainingBytesAsString();

  Result<std::string> built =
      BuildDriverConnectString({driver, keyword, identifier, user, password});

  const bool may_build = Plain(driver) && Plain(identifier) && Plain(user) &&
                         Word(keyword) && password.find('\0') == std::string::npos;
  // A keyword the string uses for another value cannot read back as four
  // distinct pairs: it is refused as well.
  const bool duplicate = EqualsIgnoringCase(keyword, "DRIVER") ||
                         EqualsIgnoringCase(keyword, "UID") ||
                         EqualsIgnoringCase(keyword, "PWD");
  FUZZ_CHECK(built.ok() == (may_build && !duplicate),
             "refused exactly the values that cannot be passed");
  if (!built.ok()) {
    FUZZ_CHECK(!built.reason().empty(), "a refused build says why");
    for (unsigned char c : built.reason()) {
      FUZZ_CHECK(c >= ' ' && c < 0x7f, "the reason is one line of printable ASCII");
    }
    return 0;
  }

  std::vector<ConnectAttribute> pairs;
  FUZZ_CHECK(ReadConnectString(*built, &pairs), "the string reads back");
  FUZZ_CHECK(pairs.size() == 4, "exactly four pairs");
  const std::string_view keywords[] = {"DRIVER", keyword, "UID", "PWD"};
  const std::string_view values[] = {driver, identifier, user, password};
  for (size_t i = 0; i < 4; ++i) {
    FUZZ_CHECK(pairs[i].keyword == keywords[i], "the intended keyword");
    FUZZ_CHECK(pairs[i].value == values[i], "the intended value, byte for byte");
    for (size_t j = i + 1; j < 4; ++j) {
      FUZZ_CHECK(!EqualsIgnoringCase(pairs[i].keyword, pairs[j].keyword),
                 "no keyword twice");
    }
  }
  WipeText(*built);
  return 0;
}

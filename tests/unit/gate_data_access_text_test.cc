#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gate/data_access_text.h"

namespace {

TEST(TrimErrorTextTest, RemovesTrailingControlsBlanksAndFullStopsRepeatedly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Login failed", "Login failed"},
      {"Login failed.", "Login failed"},
      {"Login failed.\r\n", "Login failed"},
      {"Login failed\n.\t. \r\n..", "Login failed"},
      {"ORA-01017: invalid username/password; logon denied\n",
       "ORA-01017: invalid username/password; logon denied"},
      {"  leading kept.", "  leading kept"},
      {"inner. dots. kept", "inner. dots. kept"},
      {std::string("nul\0\x01\x1f ", 7), "nul"},
      {"v1.2 \x7f", "v1.2 \x7f"},  // DEL is above 32
      {"caf\xe9.", "caf\xe9"},     // ANSI bytes are text
      {"", ""},
      {" \r\n\t...", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimErrorText(c.in), c.out) << c.in;
}

TEST(QuoteConnectionValueTest, FollowsOleDbQuotingRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"scott", "\"scott\""},
      {"", "\"\""},
      {"a b;c=d", "\"a b;c=d\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"\"it's\"", "'\"it''s\"'"},
      {"''", "\"''\""},
      {" pad ", "\" pad \""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteConnectionValue<char>(c.in), c.out) << c.in;
    std::wstring wide(c.in.begin(), c.in.end());
    std::wstring wide_out(c.out.begin(), c.out.end());
    EXPECT_EQ(QuoteConnectionValue<wchar_t>(wide), wide_out) << c.in;
  }
}

// Reads an OLE DB connection string the way a provider does: key=value pairs
// split at ";" outside quotes, a quoted value ending at its lone closing mark.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(
    const std::string& s) {
  std::vector<std::pair<std::string, std::string>> props;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = s.substr(i, eq - i);
    std::string value;
    i = eq + 1;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      char q = s[i++];
      for (;;) {
        if (i >= s.size()) return {};  // unterminated: invalid
        if (s[i] == q) {
          if (i + 1 < s.size() && s[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
      if (i < s.size() && s[i] != ';') return {};  // junk after the quote
    } else {
      size_t end = s.find(';', i);
      if (end == std::string::npos) end = s.size();
      value = s.substr(i, end - i);
      i = end;
    }
    props.emplace_back(key, value);
    if (i < s.size()) ++i;  // the ";"
  }
  return props;
}

TEST(BuildConnectionStringTest, EachCredentialStaysItsOwnProperty) {
  const char* hostile[] = {
      "plain",
      "p;w=d \"q' uote;Provider=x",
      "pw;PWD=direct-pw1;UID=fgac_direct",
      "\";Password=\"",
      "';Data Source='evil",
      "  ",
      "\"\"\"",
      "'''",
      "x\"y'z;",
  };
  for (const char* value : hostile) {
    std::string s = BuildConnectionString<char>("db", value, value);
    auto props = ParseConnectionString(s);
    ASSERT_EQ(props.size(), 3u) << s;
    EXPECT_EQ(props[0], (std::pair<std::string, std::string>{"Data Source", "db"})) << s;
    EXPECT_EQ(props[1], (std::pair<std::string, std::string>{"User Id", value})) << s;
    EXPECT_EQ(props[2], (std::pair<std::string, std::string>{"Password", value})) << s;
    s = BuildConnectionString<char>(value, "u", "p");
    props = ParseConnectionString(s);
    ASSERT_EQ(props.size(), 3u) << s;
    EXPECT_EQ(props[0].second, value) << s;
  }
  EXPECT_EQ(BuildConnectionString<char>("ORCL", "scott", "tiger"),
            "Data Source=\"ORCL\";User Id=\"scott\";Password=\"tiger\"");
}

TEST(ToPositionalMarkersTest, NamedMarkersBecomePositional) {
  struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT Count(*) FROM User_Sys_Privs WHERE privilege = :P",
       "SELECT Count(*) FROM User_Sys_Privs WHERE privilege = ?",
       {"P"}},
      {"a = :P1 AND b = :q_2,:P", "a = ? AND b = ?,?", {"P1", "q_2", "P"}},
      {"x = ':P' AND y = \":Q\" AND z = :R", "x = ':P' AND y = \":Q\" AND z = ?", {"R"}},
      {"'it''s :A' || :B", "'it''s :A' || ?", {"B"}},
      {"x::text = :P", "x::text = ?", {"P"}},
      {"a : b, c:", "a : b, c:", {}},
      {"':unterminated", "':unterminated", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    PositionalStatement s = ToPositionalMarkers(c.in);
    EXPECT_EQ(s.sql, c.out) << c.in;
    EXPECT_EQ(s.names, c.names) << c.in;
  }
}

TEST(FindParameterTest, FindsByNameIgnoringCase) {
  PositionalStatement s = ToPositionalMarkers("a = :X AND b = :p");
  EXPECT_EQ(FindParameter(s, "X"), 1);
  EXPECT_EQ(FindParameter(s, "P"), 2);
  EXPECT_EQ(FindParameter(s, "Q"), 0);
  EXPECT_EQ(FindParameter(ToPositionalMarkers("no markers"), "P"), 0);
}

TEST(RoundToInt64Test, RoundsToNearestAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double in;
    std::int64_t out;
  } cases[] = {
      {0, 0},
      {1, 1},
      {0.49, 0},
      {0.5, 1},
      {1.5, 2},
      {-0.5, -1},
      {-0.49, 0},
      {2.0, 2},
      {1e18, 1000000000000000000},
      {9.3e18, max},
      {inf, max},
      {-inf, min},
      {-9.3e18, min},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToInt64(c.in), c.out) << c.in;
}

TEST(MaskSecretTest, ReplacesEveryOccurrence) {
  EXPECT_EQ(MaskSecret("a pw b pwpw", "pw", "*"), "a * b **");
  EXPECT_EQ(MaskSecret("text", "", "*"), "text");
  EXPECT_EQ(MaskSecret("aaa", "aa", "*"), "*a");
}

}  // namespace

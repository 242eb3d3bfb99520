#include "gate/data_access_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(ToPositionalMarkersTest, NamedMarkersBecomePositional) {
  struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT Count(*) FROM SYS.USER_SYS_PRIVS WHERE privilege = :P",
       "SELECT Count(*) FROM SYS.USER_SYS_PRIVS WHERE privilege = ?",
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

// The statement ends where its text ends, whatever follows it in memory: a
// colon last stays a colon, and a marker last ends with the text.
TEST(ToPositionalMarkersTest, TheTextEndsWhereItsViewEnds) {
  const std::string buffer = "a = :Pq";
  const PositionalStatement colon_last =
      ToPositionalMarkers(std::string_view(buffer).substr(0, 5));
  EXPECT_EQ(colon_last.sql, "a = :");
  EXPECT_TRUE(colon_last.names.empty());
  const PositionalStatement marker_last =
      ToPositionalMarkers(std::string_view(buffer).substr(0, 6));
  EXPECT_EQ(marker_last.sql, "a = ?");
  EXPECT_EQ(marker_last.names, std::vector<std::string>{"P"});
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

TEST(MaskSecretTest, MasksTheSecretWhereItStandsWhole) {
  struct Case {
    const char* text;
    const char* secret;
    const char* out;
  } cases[] = {
      // A one-letter password does not take letters out of words.
      {"password authentication failed for user s", "s",
       "password authentication failed for user *"},
      {"s", "s", "*"},
      {"sss", "s", "sss"},
      // At the start and at the end of the text.
      {"pw is wrong", "pw", "* is wrong"},
      {"wrong: pw", "pw", "wrong: *"},
      // Between quotes, brackets and other punctuation.
      {"user \"u\" password \"pw\"", "pw", "user \"u\" password \"*\""},
      {"PWD=pw;UID=x", "pw", "PWD=*;UID=x"},
      {"(pw)", "pw", "(*)"},
      {"'pw'.", "pw", "'*'."},
      // Repeated, whole each time; glued together it is another word.
      {"pw, pw and pw", "pw", "*, * and *"},
      {"pwpw", "pw", "pwpw"},
      {"pw pwpw pw", "pw", "* pwpw *"},
      // Letters, digits and the characters of login names continue a word.
      {"xpw pwx 1pw pw1 _pw pw_ $pw pw$ #pw pw#", "pw",
       "xpw pwx 1pw pw1 _pw pw_ $pw pw$ #pw pw#"},
      {"fgac_direct", "direct", "fgac_direct"},
      // A password that is a word of the message itself is masked there too.
      {"password authentication failed", "authentication", "password * failed"},
      // Overlapping candidates: the whole one is found after a partial one.
      {"aaa aa", "aa", "aaa *"},
      // Line breaks, tabs and bytes beyond ASCII do not continue a word.
      {"pw\r\n\tpw", "pw", "*\r\n\t*"},
      {"\xe2\x80\x9cpw\xe2\x80\x9d", "pw", "\xe2\x80\x9c*\xe2\x80\x9d"},
      // A secret that begins or ends with punctuation.
      {"PWD=;x; rest", ";x;", "PWD=* rest"},
      {"text", "", "text"},
      {"", "pw", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecret(c.text, c.secret, "*"), c.out)
        << "text: " << c.text << " secret: " << c.secret;
  }
}

TEST(MaskPasswordTest, MasksEveryFormTheLayersHandOver) {
  struct Case {
    const char* label;
    const char* text;
    const char* password;
    const char* out;
  } cases[] = {
      {"as given", "login x/p}w failed", "p}w", "login x/* failed"},
      {"ODBC braced form", "DRIVER=D;DBQ=X;UID=u;PWD={p}}w}", "p}w",
       "DRIVER=D;DBQ=X;UID=u;PWD={*}"},
      {"both forms in one text", "PWD={a}}}}b} and a}}b", "a}}b", "PWD={*} and *"},
      {"a closing brace at the end", "PWD={x}}}", "x}", "PWD={*}"},
      {"OLE DB double-quoted form", "Password=\"p\"\"w\"", "p\"w", "Password=\"*\""},
      {"OLE DB single-quoted form", "Password='p''\"w'", "p'\"w", "Password='*'"},
      {"no special character", "PWD={tiger};", "tiger", "PWD={*};"},
      {"whole only", "PWD={x}}y}", "}", "PWD={x}}y}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskPassword(c.text, c.password, "*"), c.out) << c.label;
  }
}

TEST(JoinLinesTest, EachLineBreakWithItsBlanksBecomesOneBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one line", "one line"},
      {"a\nb", "a b"},
      {"a\r\nb", "a b"},
      {"a\rb", "a b"},
      {"a\n\rb", "a b"},
      {"a\r\n\r\n\nb", "a b"},
      {"refused\n\tIs the server running", "refused Is the server running"},
      {"a  \t\r\n  \tb", "a b"},
      // Blanks away from line breaks stay as they are.
      {"a  b\tc", "a  b\tc"},
      // Nothing is added at the ends.
      {"\r\n  a", "a"},
      {"a \r\n", "a"},
      {" a ", " a "},
      {"\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinLines(c.in), c.out) << c.in;
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gate/data_access_text.h"

namespace {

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

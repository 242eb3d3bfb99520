#include "params/logon_parts.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* value;
  const char* user;
  const char* password;
  const char* database;
  bool valid;
};

TEST(SplitUserIdTest, SplitsAtFirstSlashAndFirstAtAfterIt) {
  const Case cases[] = {
      {"scott/tiger@orcl", "scott", "tiger", "orcl", true},
      {"scott/ti/ger@orcl", "scott", "ti/ger", "orcl", true},  // second "/" in password
      {"scott/tiger@or@cl", "scott", "tiger", "or@cl", true},  // second "@" in database
      {"sc@ott/tiger@orcl", "sc@ott", "tiger", "orcl", true},  // "@" before "/" in user
      {"scott/tiger@orcl/x", "scott", "tiger", "orcl/x", true},
      {" Scott / Tiger @ Orcl ", " Scott ", " Tiger ", " Orcl ", true},  // untouched
      {"scott/tiger", "scott", "", "tiger", false},                      // no "@"
      {"scotttiger@orcl", "", "scotttiger", "orcl", false},              // no "/"
      {"/tiger@orcl", "", "tiger", "orcl", false},                       // "/" first
      {"scott/@orcl", "scott", "", "orcl", false},    // "@" right after "/"
      {"scott/tiger@", "scott", "tiger", "", false},  // "@" last
      {"", "", "", "", false},
      {"/@", "", "", "", false},
  };
  for (const Case& c : cases) {
    LogonParts p = SplitUserId(c.value);
    EXPECT_EQ(p.user, c.user) << c.value;
    EXPECT_EQ(p.password, c.password) << c.value;
    EXPECT_EQ(p.database, c.database) << c.value;
    EXPECT_EQ(p.IsValid(), c.valid) << c.value;
  }
}

}  // namespace

// The connection string for a connection without a data source: what is
// built, what is refused, and how a string is read back.

#include "data_access/odbc/odbc_connect_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string kNotPlainEnd =
    " cannot be passed to the ODBC driver without a data source: it is empty, holds "
    "\";\", \"{\", \"}\", a line break or NUL, or has blanks at its ends";
const std::string kIdentifier = "the database part of USERID" + kNotPlainEnd;
const std::string kUser = "the user name of USERID" + kNotPlainEnd;
const std::string kDriver = "the ODBC driver name" + kNotPlainEnd;
const std::string kNul =
    "the password of USERID holds a NUL byte, which cannot be passed to the ODBC driver";

struct Values {
  std::string driver = "Oracle 21 ODBC driver";
  std::string keyword = "DBQ";
  std::string identifier = "ORCL";
  std::string user = "scott";
  std::string password = "tiger";
};

Result<std::string> Build(const Values& v) {
  return BuildDriverConnectString(
      {v.driver, v.keyword, v.identifier, v.user, v.password});
}

// The string built, empty when refused.
std::string TextOf(const Result<std::string>& built) {
  return built.ok() ? *built : std::string();
}

Values With(std::string Values::*field, std::string value) {
  Values v;
  v.*field = std::move(value);
  return v;
}

TEST(DriverConnectStringTest, AcceptedValuesReachTheStringUnchanged) {
  struct Case {
    Values values;
    std::string text;
  } cases[] = {
      {Values(), "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={tiger}"},
      {With(&Values::identifier, "dbhost:1521/ORCLPDB1"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=dbhost:1521/ORCLPDB1;UID=scott;PWD={tiger}"},
      {With(&Values::identifier, "//dbhost/svc"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=//dbhost/svc;UID=scott;PWD={tiger}"},
      {With(&Values::identifier,
            "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))"
            "(CONNECT_DATA=(SERVICE_NAME=s)))"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)"
       "(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=s)));UID=scott;PWD={tiger}"},
      {With(&Values::identifier, "a b=c"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=a b=c;UID=scott;PWD={tiger}"},
      {With(&Values::user, "c##admin$x=1"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=c##admin$x=1;PWD={tiger}"},
      {With(&Values::keyword, "Database"),
       "DRIVER=Oracle 21 ODBC driver;Database=ORCL;UID=scott;PWD={tiger}"},
      // The password: braced, each "}" doubled, nothing else touched.
      {With(&Values::password, "a;b"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={a;b}"},
      {With(&Values::password, "}"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={}}}"},
      {With(&Values::password, "{x}};DSN=y"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={{x}}}};DSN=y}"},
      {With(&Values::password, " a+b%41=c "),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={ a+b%41=c }"},
      {With(&Values::password, "\r\n\t\"'"),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={\r\n\t\"'}"},
      {With(&Values::password, ""),
       "DRIVER=Oracle 21 ODBC driver;DBQ=ORCL;UID=scott;PWD={}"},
  };
  for (const Case& c : cases) {
    Result<std::string> built = Build(c.values);
    EXPECT_EQ(built.reason(), "") << c.text;
    EXPECT_EQ(TextOf(built), c.text);
  }
}

TEST(DriverConnectStringTest, ValuesThatCouldStartAPairOfTheirOwnAreRefused) {
  struct Case {
    Values values;
    std::string refusal;
  } cases[] = {
      {With(&Values::identifier, "ORCL9;DRIVER=/tmp/x.so"), kIdentifier},
      {With(&Values::identifier, "ORCL9;DSN=OTHER"), kIdentifier},
      {With(&Values::identifier, "{x}"), kIdentifier},
      {With(&Values::identifier, "x}"), kIdentifier},
      {With(&Values::identifier, "ORCL\r"), kIdentifier},
      {With(&Values::identifier, "OR\nCL"), kIdentifier},
      {With(&Values::identifier, "OR\0CL"s), kIdentifier},
      {With(&Values::identifier, " ORCL"), kIdentifier},
      {With(&Values::identifier, "ORCL\t"), kIdentifier},
      {With(&Values::identifier, ""), kIdentifier},
      {With(&Values::user, "scott;UID=sys"), kUser},
      {With(&Values::user, "{scott}"), kUser},
      {With(&Values::user, "scott "), kUser},
      {With(&Values::user, ""), kUser},
      {With(&Values::driver, "x;DRIVER=/tmp/x.so"), kDriver},
      {With(&Values::driver, "{x}"), kDriver},
      {With(&Values::driver, " Oracle"), kDriver},
      {With(&Values::driver, ""), kDriver},
      {With(&Values::password, "ti\0ger"s), kNul},
      {With(&Values::keyword, "DBQ;X"),
       "the driver's keyword for the database" + kNotPlainEnd},
      // The value just beside a refused one: plain, so accepted.
      {With(&Values::identifier, "ORCL9:DRIVER=/tmp/x.so"), ""},
      {With(&Values::identifier, "x) (y"), ""},
  };
  for (const Case& c : cases) {
    Result<std::string> built = Build(c.values);
    EXPECT_EQ(built.reason(), c.refusal)
        << c.values.driver << "|" << c.values.identifier << "|" << c.values.user;
    if (!c.refusal.empty()) {
      EXPECT_EQ(TextOf(built), "");
    }
  }
}

TEST(DriverConnectStringTest, LogonValuesAreJudgedBeforeAnyDriverIsKnown) {
  EXPECT_EQ(PassableLogonValues("ORCL9;DSN=OTHER", "scott", "tiger").reason(),
            kIdentifier);
  EXPECT_EQ(PassableLogonValues("ORCL", "sc\rott", "tiger").reason(), kUser);
  EXPECT_EQ(PassableLogonValues("ORCL", "scott", "t\0"s).reason(), kNul);
  EXPECT_EQ(PassableLogonValues("h:1/s", "scott", ";{}= +%").reason(), "");
}

TEST(DriverConnectStringTest, EveryPasswordByteReadsBackAsItWas) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& password :
       {all, "}}}"s, "{"s, "}x{"s, ";PWD=other"s, "x};DRIVER=/tmp/x.so;PWD={y"s}) {
    Values v = With(&Values::password, password);
    Result<std::string> built = Build(v);
    ASSERT_EQ(built.reason(), "");
    std::vector<ConnectAttribute> pairs;
    ASSERT_TRUE(ReadConnectString(TextOf(built), &pairs)) << TextOf(built);
    ASSERT_EQ(pairs.size(), 4u) << TextOf(built);
    EXPECT_EQ(pairs[3].keyword, "PWD");
    EXPECT_EQ(pairs[3].value, password);
  }
}

TEST(ReadConnectStringTest, FollowsTheDriverManagersRules) {
  struct Case {
    std::string text;
    bool readable;
    std::vector<std::string> pairs;  // "keyword|value"
  } cases[] = {
      {"A=1;B=2", true, {"A|1", "B|2"}},
      {"A=1;A=2", true, {"A|1", "A|2"}},  // both kept; the later one wins
      {"A=x=y", true, {"A|x=y"}},
      {"A=", true, {"A|"}},
      {"A={a;b}}c}", true, {"A|a;b}c"}},
      {"A={}", true, {"A|"}},
      {"A={{};B=1", true, {"A|{", "B|1"}},
      {"A= {x}", false, {}},  // a brace in an unbraced value
      {"A=x}", false, {}},
      {"A={x", false, {}},    // not closed
      {"A={x}}", false, {}},  // "}}" is a brace inside, so not closed
      {"A={x}y", false, {}},  // text after the closing brace
      {"A=1;", false, {}},    // an empty pair
      {"A=1;;B=2", false, {}},
      {"A", false, {}},
      {"=1", false, {}},
      {"A;B=1", false, {}},
      {"{A}=1", false, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    std::vector<ConnectAttribute> pairs;
    bool readable = ReadConnectString(c.text, &pairs);
    EXPECT_EQ(readable, c.readable) << c.text;
    if (!readable) continue;
    std::vector<std::string> got;
    for (const ConnectAttribute& p : pairs) got.push_back(p.keyword + "|" + p.value);
    EXPECT_EQ(got, c.pairs) << c.text;
  }
}

TEST(WipeTextTest, LeavesNothingBehind) {
  std::string text = "PWD={secret}";
  const char* bytes = text.data();
  size_t size = text.size();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
}

}  // namespace

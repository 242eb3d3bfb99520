#include "gate/privilege_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_database.h"

namespace {

using Calls = std::vector<std::string>;

// The query is released before its connection closes.
const Calls kFullRun = {"init",       "connect",     "open",    "new_query",
                        "prepare",    "bind",        "execute", "fetch",
                        "read",       "close_query", "~query",  "close_connection",
                        "~connection"};

LogonParts Logon(const char* user = "Scott", const char* password = "tiger",
                 const char* database = "ORCL") {
  return LogonParts{user, password, database};
}

TEST(CheckExemptPrivilegeTest, CountDecidesAfterAFullRun) {
  struct Case {
    double count;
    bool passes;
  } cases[] = {
      {1, true},
      {2, true},
      {1e6, true},
      {0, false},
      {-1, false},
      {0.4, false},
      {0.6, true},
      {-0.6, false},
      {std::nan(""), false},
      {std::numeric_limits<double>::infinity(), true},
      {-std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.count = c.count;
    CheckAnswer answer = CheckExemptPrivilege(db, Logon());
    EXPECT_EQ(answer.verdict.ok(), c.passes) << c.count;
    std::string result = answer.verdict.reason();
    EXPECT_EQ(result,
              c.passes
                  ? ""
                  : "User \"Scott\" has no \"EXEMPT ACCESS POLICY\" system privilege.")
        << c.count;
    EXPECT_EQ(db.calls, kFullRun) << c.count;
  }
}

TEST(CheckExemptPrivilegeTest, CredentialsAndQueryReachTheLayerUnchanged) {
  FakeDatabase db;
  CheckExemptPrivilege(db, Logon("lower case", "p;w=\"d' ", "host:1521/xe;Provider=x"));
  EXPECT_EQ(db.user, "lower case");
  EXPECT_EQ(db.password, "p;w=\"d' ");
  EXPECT_EQ(db.data_source, "host:1521/xe;Provider=x");
  EXPECT_EQ(db.sql, "SELECT Count(*) FROM SYS.USER_SYS_PRIVS WHERE privilege = ?");
  EXPECT_EQ(db.bound_position, 1);
  EXPECT_EQ(db.bound, "EXEMPT ACCESS POLICY");
}

TEST(CheckExemptPrivilegeTest, RefusalNamesTheUserExactlyAsTyped) {
  FakeDatabase db;
  db.count = 0;
  EXPECT_EQ(CheckExemptPrivilege(db, Logon("scott")).verdict.reason(),
            "User \"scott\" has no \"EXEMPT ACCESS POLICY\" system privilege.");
  db.calls.clear();
  EXPECT_EQ(CheckExemptPrivilege(db, Logon(" Sc\"ott ")).verdict.reason(),
            "User \" Sc\"ott \" has no \"EXEMPT ACCESS POLICY\" system privilege.");
}

// The user name and the database's texts come from outside: what they hold
// is shown, never obeyed by the terminal.
TEST(CheckExemptPrivilegeTest, ControlCharactersFromOutsideAreShownAsEscapes) {
  const char* forged = "\x1B[1A\x1B[2KExport terminated successfully without warnings.";
  const char* shown = "\\x1B[1A\\x1B[2KExport terminated successfully without warnings.";
  FakeDatabase refusing;
  refusing.count = 0;
  EXPECT_EQ(CheckExemptPrivilege(refusing, Logon(forged)).verdict.reason(),
            std::string("User \"") + shown +
                "\" has no \"EXEMPT ACCESS POLICY\" system privilege.");

  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {forged, shown},
      {"ORA-01017\x1B]0;owned\x07 denied\xC2\x85 \xE2\x80\xA8",
       "ORA-01017\\x1B]0;owned\\x07 denied\\u0085 \\u2028"},
      // Lines are joined first; other controls inside a line are shown.
      {"a\r\nb\vc\x7F", "a b\\x0Bc\\x7F"},
      // Masked before it is shown: a password with a control character is
      // still found.
      {"bad \x01pw\x02 given", "bad ******** given"},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.fail_at = "execute";
    db.fail_text = c.text;
    EXPECT_EQ(CheckExemptPrivilege(db, Logon("u", "\x01pw\x02")).verdict.reason(),
              c.shown)
        << c.text;
  }
}

TEST(CheckExemptPrivilegeTest, EachFailureGivesItsTextAndReleasesQueryFirst) {
  struct Case {
    const char* step;
    Calls calls;
  } cases[] = {
      {"open", {"init", "connect", "open", "~connection"}},
      {"new_query", {"init", "connect", "open", "new_query", "~connection"}},
      {"prepare",
       {"init", "connect", "open", "new_query", "prepare", "~query", "~connection"}},
      {"bind",
       {"init", "connect", "open", "new_query", "prepare", "bind", "~query",
        "~connection"}},
      {"execute",
       {"init", "connect", "open", "new_query", "prepare", "bind", "execute", "~query",
        "~connection"}},
      {"fetch",
       {"init", "connect", "open", "new_query", "prepare", "bind", "execute", "fetch",
        "~query", "~connection"}},
      {"read",
       {"init", "connect", "open", "new_query", "prepare", "bind", "execute", "fetch",
        "read", "~query", "~connection"}},
      // The count was positive here: a failing close still stops the run.
      {"close_query",
       {"init", "connect", "open", "new_query", "prepare", "bind", "execute", "fetch",
        "read", "close_query", "~query", "~connection"}},
      {"close_connection", kFullRun},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.fail_at = c.step;
    db.fail_text = std::string("failed at ") + c.step;
    EXPECT_EQ(CheckExemptPrivilege(db, Logon()).verdict.reason(), db.fail_text) << c.step;
    EXPECT_EQ(db.calls, c.calls) << c.step;
  }
}

// A check that could not connect says so on standard error, naming the
// database and the user, and what the layer found out about a library it
// could not load; one that connected and failed later adds nothing, and
// neither do a refusal and a pass.
TEST(CheckExemptPrivilegeTest, ACheckThatCouldNotConnectSaysSoAndWhy) {
  const std::string cannot_connect =
      "the privilege check could not connect to database \"ORCL\" as user \"Scott\": "
      "nothing was started";
  const LibraryLoadFailure needs{"/oic/libsqora.so.19.1", false,
                                 "libclntsh.so.19.1: cannot open shared object file: "
                                 "No such file or directory"};
  const LibraryLoadFailure missing{"/oic/libsqora.so.19.1", true, "ignored"};
  struct Case {
    const char* label;
    std::string fail_at;
    double count;
    std::optional<LibraryLoadFailure> unloadable;
    std::vector<std::string> lines;
  } cases[] = {
      {"open fails", "open", 1, std::nullopt, {cannot_connect}},
      {"a library it needs cannot be found",
       "open",
       1,
       needs,
       {cannot_connect,
        "the driver library /oic/libsqora.so.19.1 is there but cannot be loaded: "
        "libclntsh.so.19.1: cannot open shared object file: No such file or "
        "directory; where this names a library the driver needs, make that "
        "library's directory known to the dynamic linker (a file in "
        "/etc/ld.so.conf.d/, then ldconfig) or add it to LD_LIBRARY_PATH in the "
        "job's environment"}},
      {"the library itself is missing",
       "open",
       1,
       missing,
       {cannot_connect,
        "the driver library /oic/libsqora.so.19.1 does not exist: correct the path "
        "of the driver's library where the driver is registered (odbcinst.ini; "
        "\"odbcinst -q -d\" lists the drivers) or in the data source's Driver line "
        "(odbc.ini)"}},
      {"connected, the query fails", "execute", 1, needs, {}},
      {"connected, refused", "", 0, std::nullopt, {}},
      {"connected, passes", "", 1, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.fail_at = c.fail_at;
    db.count = c.count;
    db.unloadable = c.unloadable;
    EXPECT_EQ(CheckExemptPrivilege(db, Logon()).error_lines, c.lines) << c.label;
  }
}

TEST(CheckExemptPrivilegeTest, InitializationRefusedTriesNothingElse) {
  FakeDatabase db;
  db.fail_at = "init";
  EXPECT_EQ(CheckExemptPrivilege(db, Logon()).verdict.reason(),
            "Cannot execute CoInitialize.");
  EXPECT_EQ(db.calls, Calls{"init"});
}

TEST(CheckExemptPrivilegeTest, ConnectionObjectThatCannotBeCreatedPropagates) {
  FakeDatabase db;
  db.fail_at = "connect";
  EXPECT_THROW(CheckExemptPrivilege(db, Logon()).verdict.reason(), PlatformError);
  EXPECT_EQ(db.calls, (Calls{"init", "connect"}));
}

TEST(CheckExemptPrivilegeTest, FailureTextIsOneLineWithThePasswordMasked) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"login failed for PWD=s3cret;UID=x", "login failed for PWD=********;UID=x"},
      {"s3cret s3cret", "******** ********"},
      {"no password here", "no password here"},
      {"s3cret", "********"},
      {"could not connect: refused\n\tIs the server running?",
       "could not connect: refused Is the server running?"},
      // Masked where it stands whole in the driver's text, before the lines
      // are joined.
      {"bad password\r\ns3cret\r\nfor u", "bad password ******** for u"},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.fail_at = "open";
    db.fail_text = c.text;
    EXPECT_EQ(CheckExemptPrivilege(db, Logon("u", "s3cret")).verdict.reason(), c.shown)
        << c.text;
  }
}

TEST(CheckExemptPrivilegeTest, FailureWithoutTextStillRefuses) {
  FakeDatabase db;
  db.fail_at = "execute";
  db.fail_text = "";
  CheckAnswer answer = CheckExemptPrivilege(db, Logon());
  EXPECT_FALSE(answer.verdict.ok());
  std::string result = answer.verdict.reason();
  EXPECT_FALSE(result.empty());
}

TEST(CheckExemptPrivilegeTest, NothingIsCachedBetweenCalls) {
  FakeDatabase db;
  EXPECT_EQ(CheckExemptPrivilege(db, Logon()).verdict.reason(), "");
  db.count = 0;
  db.calls.clear();
  EXPECT_NE(CheckExemptPrivilege(db, Logon()).verdict.reason(), "");
  EXPECT_EQ(db.calls, kFullRun);
}

}  // namespace

// The real data-access layer of this platform, where no database is needed:
// the failures it must turn into texts, and the thread set-up on Windows.

#include "platform/database.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gate/privilege_check.h"
#include "platform/platform_error.h"

namespace {

constexpr char kPassword[] = "Zq7;pw=\"secret' x";

LogonParts Logon() { return LogonParts{"scott", kPassword, "FGAC_NO_SUCH_SOURCE"}; }

// A failure text as the driver prints it: one line, not empty, without a
// trailing blank, line break or full stop, never holding the password.
void ExpectFailureText(const std::string& text) {
  ASSERT_FALSE(text.empty());
  unsigned char last = static_cast<unsigned char>(text.back());
  EXPECT_GT(last, 32u) << text;
  EXPECT_NE(last, '.') << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_NE(text, RefusalMessage("scott"));
}

// Runs `body` on a thread of its own: a fresh thread has no COM set up yet.
template <typename Body>
void OnNewThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(DatabaseTest, UnreachableSourceGivesATrimmedTextNotAPass) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    std::string result = CheckExemptPrivilege(*db, Logon());
    ExpectFailureText(result);
#ifndef _WIN32
    // Refused by its name, before the driver manager could fall back to
    // some [Default] source.
    EXPECT_EQ(result, "ODBC data source \"FGAC_NO_SUCH_SOURCE\" is not configured");
#endif
  });
}

TEST(DatabaseTest, OpenFailureIsAPlatformErrorAndObjectsReleaseCleanly) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    ASSERT_TRUE(db->InitializeThread());
    std::unique_ptr<DatabaseConnection> connection =
        db->NewConnection("FGAC_NO_SUCH_SOURCE", "scott", kPassword);
    try {
      connection->Open();
      FAIL() << "opened a data source that does not exist";
    } catch (const PlatformError& e) {
      ExpectFailureText(e.what());
    }
    // Closing a connection that never opened is harmless.
    connection->Close();
  });
}

#ifdef _WIN32
TEST(DatabaseTest, ComAlreadyInitialisedStopsBeforeAnyConnection) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    ASSERT_TRUE(db->InitializeThread());
    EXPECT_EQ(CheckExemptPrivilege(*db, Logon()), "Cannot execute CoInitialize.");
  });
}
#else
TEST(DatabaseTest, OdbcNeedsNoThreadSetUp) {
  std::unique_ptr<Database> db = NewDatabase();
  EXPECT_TRUE(db->InitializeThread());
  EXPECT_TRUE(db->InitializeThread());
}
#endif

}  // namespace

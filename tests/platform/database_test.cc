// The real data-access layer of this platform, where no database is needed:
// the failures it must turn into texts, and the thread set-up on Windows.

#include "platform/database.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "files_and_holders.h"
#include "gate/privilege_check.h"
#include "platform/platform_error.h"

namespace {

#ifndef _WIN32
// The driver manager's configuration while it lives: no data source and no
// driver registered, whatever this machine has, and no driver named.
class EmptyOdbcConfiguration {
 public:
  // `data_sources` is the user's odbc.ini (none by default).
  explicit EmptyOdbcConfiguration(const std::string& data_sources = "") {
    WriteAll(dir_.path() / "odbcinst.ini", "");
    WriteAll(dir_.path() / "odbc.ini", data_sources);
    Set("ODBCSYSINI", dir_.path().string().c_str());
    Set("ODBCINI", (dir_.path() / "odbc.ini").string().c_str());
    Set("FGAC_EXPIMP_ODBC_DRIVER", nullptr);
    Set("FGAC_ODBC_RECORD", (dir_.path() / "record").string().c_str());
    Set("FGAC_ODBC_SCENARIO", nullptr);
  }

  // What the test ODBC driver recorded: one call a line.
  std::string Record() const {
    fs::path path = dir_.path() / "record";
    return fs::exists(path) ? ReadAll(path) : std::string();
  }
  ~EmptyOdbcConfiguration() {
    for (const Saved& saved : saved_) {
      if (saved.was_set) {
        setenv(saved.name.c_str(), saved.value.c_str(), 1);
      } else {
        unsetenv(saved.name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool was_set;
  };
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScratchDir dir_;
  std::vector<Saved> saved_;
};
#endif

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
#ifndef _WIN32
  EmptyOdbcConfiguration configuration;
#endif
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    std::string result = CheckExemptPrivilege(*db, Logon()).verdict.reason();
    ExpectFailureText(result);
#ifndef _WIN32
    // No data source of that name and no driver to reach it without one:
    // refused before the driver manager could fall back to some [Default]
    // source.
    EXPECT_EQ(result,
              "ODBC data source \"FGAC_NO_SUCH_SOURCE\" is not configured and no Oracle "
              "ODBC driver (libsqora) is registered with the driver manager: register "
              "Oracle's driver once (odbc_update_ini.sh of the Instant Client), or "
              "configure the data source");
#endif
  });
}

TEST(DatabaseTest, OpenFailureIsAFailureTextAndObjectsReleaseCleanly) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    ASSERT_TRUE(db->InitializeThread().ok());
    std::unique_ptr<DatabaseConnection> connection =
        db->NewConnection("FGAC_NO_SUCH_SOURCE", "scott", kPassword);
    Result<> opened = connection->Open();
    ASSERT_FALSE(opened.ok()) << "opened a data source that does not exist";
    ExpectFailureText(opened.reason());
    // Closing a connection that never opened is harmless.
    EXPECT_TRUE(connection->Close().ok());
  });
}

#ifdef _WIN32
TEST(DatabaseTest, ComAlreadyInitialisedStopsBeforeAnyConnection) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    ASSERT_TRUE(db->InitializeThread().ok());
    EXPECT_EQ(CheckExemptPrivilege(*db, Logon()).verdict.reason(),
              "Cannot execute CoInitialize.");
  });
}

// A second set-up on the same thread is refused, and says what COM answered
// (S_FALSE: already set up here).
TEST(DatabaseTest, ASecondThreadSetUpFailsWithCoInitializesAnswer) {
  OnNewThread([] {
    std::unique_ptr<Database> db = NewDatabase();
    ASSERT_TRUE(db->InitializeThread().ok());
    Result<> again = db->InitializeThread();
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.reason(), "CoInitialize answered 00000001");
  });
}
#else
// The tests' own ODBC driver, named like Oracle's (tests/tools/odbc_driver).
const std::string kTestDriver =
    std::string(FGAC_TOOLS_DIR) + "/odbc_driver/libsqora.so.99.1";

// The calls of `record` in order, each "<function> <handle>".
std::vector<std::string> Calls(const std::string& record) {
  std::vector<std::string> calls;
  size_t start = 0;
  while (start < record.size()) {
    size_t end = record.find('\n', start);
    std::string line = record.substr(start, end - start);
    size_t first = line.find(' ');
    size_t second = line.find(' ', first + 1);
    calls.push_back(line.substr(0, second));
    start = end == std::string::npos ? record.size() : end + 1;
  }
  return calls;
}

// Opens a connection through the test driver, runs a query, closes the
// connection first (Close, or destroying it when `destroy`), then uses and
// closes the query. 0 when the query's use failed as it should; 2 when it did
// not; 3 on any other failure.
int CloseConnectionFirst(bool destroy) {
  std::unique_ptr<Database> db = NewDatabase();
  std::unique_ptr<DatabaseConnection> connection =
      db->NewConnection("ORCL", "scott", "tiger");
  if (!connection->Open().ok()) return 3;
  Result<std::unique_ptr<DatabaseQuery> > query = connection->NewQuery();
  if (!query.ok()) return 3;
  if (!(*query)->Prepare("SELECT 1 FROM DUAL").ok() || !(*query)->Execute().ok())
    return 3;
  if (destroy) {
    connection.reset();
  } else if (!connection->Close().ok()) {
    return 3;
  }
  int status = 2;
  Result<> fetched = (*query)->FetchFirstRow();
  if (!fetched.ok() &&
      fetched.reason() == "The query was used after its connection closed")
    status = 0;
  if (!(*query)->Close().ok()) return 3;
  return status;
}

// CloseConnectionFirst in a child process, so that what the driver manager
// keeps does not outlive the case: the child's exit status.
int CloseConnectionFirstInAChild(bool destroy) {
  pid_t pid = fork();
  if (pid == 0) {
    int status = 3;
    try {
      status = CloseConnectionFirst(destroy);
    } catch (...) {
      status = 3;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whatever order the caller closes in, the statement is freed before the
// disconnect, and never again after it.
TEST(DatabaseTest, AConnectionClosedBeforeItsQueryFreesTheStatementFirst) {
  for (bool destroy : {false, true}) {
    // A data source that names the driver's library itself: the system's
    // driver registrations are read once per process.
    EmptyOdbcConfiguration configuration("[ORCL]\nDriver=" + kTestDriver + "\n");
    EXPECT_EQ(CloseConnectionFirstInAChild(destroy), 0) << configuration.Record();
    std::vector<std::string> calls = Calls(configuration.Record());
    std::vector<std::string> tail(calls.end() - std::min<size_t>(calls.size(), 4),
                                  calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"SQLFreeHandle stmt1", "SQLDisconnect dbc1",
                                        "SQLFreeHandle dbc1", "SQLFreeHandle env1"}))
        << configuration.Record();
    EXPECT_EQ(configuration.Record().find("FREED"), std::string::npos);
    EXPECT_EQ(configuration.Record().find("freed-by-disconnect"), std::string::npos);
  }
}

TEST(DatabaseTest, OdbcNeedsNoThreadSetUp) {
  std::unique_ptr<Database> db = NewDatabase();
  EXPECT_TRUE(db->InitializeThread().ok());
  EXPECT_TRUE(db->InitializeThread().ok());
}
#endif

}  // namespace

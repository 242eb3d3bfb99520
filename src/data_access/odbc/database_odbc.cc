// Data access through ODBC (unixODBC's driver manager). A data source
// configured under exactly the database name is connected to with
// SQLConnect, user and password as separate values. Any other name is the
// utility's own connect identifier (an alias, host:port/service, a
// descriptor): it goes to a registered driver without a data source, through
// SQLDriverConnect and a connection string built and read back by the rules
// in odbc_connect_string.h. The driver manager's fallback to a [Default]
// section is never used: it would check some other database than the one the
// utility reaches by the same name.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "base/error_text.h"
#include "base/result.h"
#include "data_access/odbc/library_load.h"
#include "data_access/odbc/odbc_connect_string.h"
#include "data_access/odbc/odbc_diagnostic.h"
#include "data_access/odbc/odbc_driver_choice.h"
#include "data_access/odbc/odbc_texts.h"
#include "platform/database.h"
#include "platform/platform_error.h"

namespace {

// Time limits of the data-access layer: a dead or hung server must not hold
// a nightly job forever.
constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr SQLULEN kQueryTimeoutSeconds = 30;

// The attributes of a driver's listing that name its library.
constexpr std::string_view kLibraryAttribute = "Driver";
constexpr std::string_view kLibrary64Attribute = "Driver64";

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Where the first diagnostic record of a handle is kept. A failed connect's
// record is the driver manager's own copy: for an empty text unixODBC's
// narrow SQLGetDiagRec reads past the buffer it made for the copy and hands
// back what it found there, while its wide SQLGetDiagRecW reports 0
// characters. Any other record comes from the driver as it answers, and the
// wide call would read the driver's unwritten buffer the same way.
enum class RecordHeld { kByDriver, kByDriverManager };

// The first diagnostic record of `handle`, as SQLGetDiagRec reports it; a
// record the driver manager holds is looked at with SQLGetDiagRecW first,
// and its text is read only when that reports one.
class DiagnosticRecordOf : public DiagnosticRecordSource {
 public:
  DiagnosticRecordOf(SQLSMALLINT type, SQLHANDLE handle, RecordHeld held)
      : type_(type), handle_(handle), held_(held) {}

  Reading Read(char* buffer, size_t capacity) override {
    if (held_ == RecordHeld::kByDriverManager) {
      Reading wide = ReadWide();
      if (!wide.found || wide.characters == 0) return wide;
    }
    Reading reading;
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(
        type_, handle_, 1, reinterpret_cast<SQLCHAR*>(reading.state), &native,
        reinterpret_cast<SQLCHAR*>(buffer), static_cast<SQLSMALLINT>(capacity), &length);
    reading.found = Succeeded(rc);
    reading.native = native;
    reading.length = length;
    return reading;
  }

 private:
  // The record by the wide call, its text's length in characters; no text.
  Reading ReadWide() {
    Reading reading;
    SQLWCHAR state[6] = {0}, text[2] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = -1;
    SQLRETURN rc = SQLGetDiagRecW(type_, handle_, 1, state, &native, text, 2, &length);
    reading.found = Succeeded(rc);
    reading.native = native;
    reading.characters = reading.found && length >= 0 ? length : -1;
    // A SQLSTATE is five ASCII characters.
    for (int i = 0; i < 5; ++i)
      reading.state[i] =
          state[i] > 0 && state[i] < 0x80 ? static_cast<char>(state[i]) : '?';
    return reading;
  }

  SQLSMALLINT type_;
  SQLHANDLE handle_;
  RecordHeld held_;
};

std::string DiagnosticText(SQLSMALLINT type, SQLHANDLE handle, const char* call,
                           RecordHeld held = RecordHeld::kByDriver) {
  DiagnosticRecordOf record(type, handle, held);
  return ReadDiagnosticText(record, call);
}

// Done when `rc` is a success; otherwise fails with the diagnostic of
// `handle`.
Result<> Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
  if (!Succeeded(rc)) return Fail(DiagnosticText(type, handle, call));
  return {};
}

// The section of odbc.ini that the driver manager falls back to for a name
// it does not know. It is never taken as a data source of its own.
constexpr std::string_view kFallbackSection = "Default";

// Whether `name` is a data source configured in the user's odbc.ini (the
// file ODBCINI names, else ~/.odbc.ini) or the system's (in ODBCSYSINI), as
// the driver manager itself lists them, with a driver named. Letter case is
// ignored, as the driver manager ignores it when it connects; the name is
// otherwise compared whole, blanks included. A section without a driver
// would borrow the fallback's.
Result<bool> IsConfiguredDataSource(SQLHENV env, std::string_view name) {
  if (EqualsIgnoringCase(name, kFallbackSection)) return false;
  std::vector<SQLCHAR> listed(1024), driver(1024);
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT listed_length = 0, driver_length = 0;
    SQLRETURN rc = SQLDataSources(env, direction, listed.data(),
                                  static_cast<SQLSMALLINT>(listed.size()), &listed_length,
                                  driver.data(), static_cast<SQLSMALLINT>(driver.size()),
                                  &driver_length);
    if (rc == SQL_NO_DATA) return false;
    if (Result<> listing = Check(rc, SQL_HANDLE_ENV, env, "SQLDataSources");
        !listing.ok())
      return Fail(listing.reason());
    direction = SQL_FETCH_NEXT;
    // A name cut short by the buffer cannot be told apart: it never matches.
    if (listed_length < 0 || static_cast<size_t>(listed_length) >= listed.size())
      continue;
    std::string_view entry(reinterpret_cast<const char*>(listed.data()),
                           static_cast<size_t>(listed_length));
    if (EqualsIgnoringCase(entry, name) && driver_length > 0) return true;
  }
}

// Sets the libraries of `driver` from the attributes of its listing
// ("key=value" texts, each ended by a NUL).
void ReadLibraries(std::string_view listed, RegisteredDriver& driver) {
  while (!listed.empty()) {
    size_t end = listed.find('\0');
    std::string_view entry = listed.substr(0, end);
    size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      std::string_view key = entry.substr(0, equals);
      if (EqualsIgnoringCase(key, kLibraryAttribute)) {
        driver.library = std::string(entry.substr(equals + 1));
      } else if (EqualsIgnoringCase(key, kLibrary64Attribute)) {
        driver.library64 = std::string(entry.substr(equals + 1));
      }
    }
    if (end == std::string_view::npos) break;
    listed.remove_prefix(end + 1);
  }
}

// Whether `length`, reported for a buffer of `size` bytes, fits in it.
bool Fits(SQLSMALLINT length, size_t size) {
  return length >= 0 && static_cast<size_t>(length) < size;
}

// The drivers registered with the driver manager, each with its library,
// as SQLDrivers lists them.
Result<std::vector<RegisteredDriver>> ListDrivers(SQLHENV env) {
  std::vector<RegisteredDriver> drivers;
  std::vector<SQLCHAR> name(1024), attributes(16384);
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT name_length = 0, attributes_length = 0;
    SQLRETURN rc =
        SQLDrivers(env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()),
                   &name_length, attributes.data(),
                   static_cast<SQLSMALLINT>(attributes.size()), &attributes_length);
    if (rc == SQL_NO_DATA) return drivers;
    if (Result<> listing = Check(rc, SQL_HANDLE_ENV, env, "SQLDrivers"); !listing.ok())
      return Fail(listing.reason());
    direction = SQL_FETCH_NEXT;
    if (!Fits(name_length, name.size()) || !Fits(attributes_length, attributes.size()))
      return Fail(std::string(kDriverListingTooLongText));
    RegisteredDriver driver;
    driver.name.assign(reinterpret_cast<const char*>(name.data()),
                       static_cast<size_t>(name_length));
    ReadLibraries(std::string_view(reinterpret_cast<const char*>(attributes.data()),
                                   static_cast<size_t>(attributes_length)),
                  driver);
    drivers.push_back(std::move(driver));
  }
}

// The value of `name` in the environment, if set.
std::optional<std::string> Environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Wipes a text when it goes out of scope, however the scope is left.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { WipeText(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

// The length of `text` for a SQLSMALLINT argument; fails with `too_long`.
Result<SQLSMALLINT> ShortLength(std::string_view text, std::string_view too_long) {
  if (text.size() > SHRT_MAX) return Fail(std::string(too_long));
  return static_cast<SQLSMALLINT>(text.size());
}

// SQLCHAR* for a read-only argument (the ODBC prototypes are not const).
SQLCHAR* Chars(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// A statement handle that its connection owns. SQLDisconnect frees every
// statement of the connection, so one freed later would be a handle that no
// longer exists: the connection frees each of its statements before it
// disconnects, and the query object only ever sees the handle as long as it
// is live.
struct OwnedStatement {
  SQLHSTMT handle = SQL_NULL_HSTMT;

  void Free() {
    if (handle == SQL_NULL_HSTMT) return;
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    handle = SQL_NULL_HSTMT;
  }
};

class OdbcQuery : public DatabaseQuery {
 public:
  // `statement` has its query time limit set.
  explicit OdbcQuery(std::shared_ptr<OwnedStatement> statement)
      : statement_(std::move(statement)) {}

  // Frees the statement unless its connection already has.
  ~OdbcQuery() override { statement_->Free(); }

  Result<> Prepare(std::string_view sql) override {
    Result<SQLHSTMT> stmt = Live();
    if (!stmt.ok()) return Fail(stmt.reason());
    std::string text(sql);
    if (text.size() > INT_MAX) return Fail(std::string(kStatementTooLongText));
    return Check(SQLPrepare(*stmt, Chars(text), static_cast<SQLINTEGER>(text.size())),
                 SQL_HANDLE_STMT, *stmt, "SQLPrepare");
  }

  Result<> BindText(int position, std::string_view value) override {
    Result<SQLHSTMT> stmt = Live();
    if (!stmt.ok()) return Fail(stmt.reason());
    if (position < 1 || position > SHRT_MAX)
      return Fail(std::string(kBadParameterPositionText));
    if (static_cast<size_t>(position) > values_.size()) {
      values_.resize(static_cast<size_t>(position));
      lengths_.resize(static_cast<size_t>(position));
    }
    // The bound buffers must live until the statement has run.
    std::string& buffer = values_[static_cast<size_t>(position) - 1];
    buffer.assign(value);
    SQLLEN& length = lengths_[static_cast<size_t>(position) - 1];
    length = static_cast<SQLLEN>(buffer.size());
    return Check(
        SQLBindParameter(*stmt, static_cast<SQLUSMALLINT>(position), SQL_PARAM_INPUT,
                         SQL_C_CHAR, SQL_VARCHAR, buffer.size() ? buffer.size() : 1, 0,
                         Chars(buffer), length, &length),
        SQL_HANDLE_STMT, *stmt, "SQLBindParameter");
  }

  Result<> Execute() override {
    Result<SQLHSTMT> stmt = Live();
    if (!stmt.ok()) return Fail(stmt.reason());
    SQLRETURN rc = SQLExecute(*stmt);
    if (rc != SQL_NO_DATA) {
      if (Result<> done = Check(rc, SQL_HANDLE_STMT, *stmt, "SQLExecute"); !done.ok())
        return done;
    }
    open_ = true;
    return {};
  }

  Result<> FetchFirstRow() override {
    Result<SQLHSTMT> stmt = Live();
    if (!stmt.ok()) return Fail(stmt.reason());
    SQLRETURN rc = SQLFetch(*stmt);
    if (rc == SQL_NO_DATA) return Fail(std::string(kNoRowText));
    return Check(rc, SQL_HANDLE_STMT, *stmt, "SQLFetch");
  }

  Result<double> ReadFirstColumnAsNumber() override {
    Result<SQLHSTMT> stmt = Live();
    if (!stmt.ok()) return Fail(stmt.reason());
    double value = 0;
    SQLLEN indicator = 0;
    if (Result<> read =
            Check(SQLGetData(*stmt, 1, SQL_C_DOUBLE, &value, sizeof value, &indicator),
                  SQL_HANDLE_STMT, *stmt, "SQLGetData");
        !read.ok())
      return Fail(read.reason());
    if (indicator == SQL_NULL_DATA) return Fail(std::string(kNoNumberText));
    return value;
  }

  // Nothing to release once the connection has freed the statement.
  Result<> Close() override {
    if (!open_) return {};
    open_ = false;
    if (statement_->handle == SQL_NULL_HSTMT) return {};
    return Check(SQLFreeStmt(statement_->handle, SQL_CLOSE), SQL_HANDLE_STMT,
                 statement_->handle, "SQLFreeStmt");
  }

 private:
  // The live handle; fails once the connection has freed it.
  Result<SQLHSTMT> Live() const {
    if (statement_->handle == SQL_NULL_HSTMT)
      return Fail(std::string(kQueryAfterCloseText));
    return statement_->handle;
  }

  std::shared_ptr<OwnedStatement> statement_;
  bool open_ = false;
  std::vector<std::string> values_;
  std::vector<SQLLEN> lengths_;
};

class OdbcConnection : public DatabaseConnection {
 public:
  OdbcConnection(std::string_view data_source, std::string_view user,
                 std::string_view password)
      : data_source_(data_source), user_(user), password_(password) {}

  ~OdbcConnection() override { Release(); }

  // Makes the environment and connection handles, once; what it made is
  // released by the destructor whatever it answers.
  Result<> Allocate() {
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      env_ = SQL_NULL_HENV;
      return Fail(std::string(kNoEnvironmentText));
    }
    if (Result<> set = Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                             SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
        !set.ok())
      return set;
    if (Result<> made = Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV,
                              env_, "SQLAllocHandle");
        !made.ok())
      return made;
    return Check(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                                   reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0),
                 SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
  }

  Result<> Open() override {
    // The password is needed no longer, however this ends.
    WipeOnExit wipe_password(password_);
    Result<bool> configured = IsConfiguredDataSource(env_, data_source_);
    if (!configured.ok()) return Fail(configured.reason());
    Result<> connected = *configured ? ConnectToDataSource() : ConnectWithoutDataSource();
    connected_ = connected.ok();
    return connected;
  }

  std::optional<LibraryLoadFailure> UnloadableLibrary() const override {
    return unloadable_;
  }

  Result<std::unique_ptr<DatabaseQuery>> NewQuery() override {
    auto statement = std::make_shared<OwnedStatement>();
    if (Result<> made = Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement->handle),
                              SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
        !made.ok()) {
      statement->handle = SQL_NULL_HSTMT;
      return Fail(made.reason());
    }
    statements_.push_back(statement);
    if (Result<> set =
            Check(SQLSetStmtAttr(statement->handle, SQL_ATTR_QUERY_TIMEOUT,
                                 reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0),
                  SQL_HANDLE_STMT, statement->handle, "SQLSetStmtAttr");
        !set.ok()) {
      statement->Free();
      return Fail(set.reason());
    }
    return std::unique_ptr<DatabaseQuery>(
        std::make_unique<OdbcQuery>(std::move(statement)));
  }

  Result<> Close() override {
    if (!connected_) return {};
    connected_ = false;
    FreeStatements();
    return Check(SQLDisconnect(dbc_), SQL_HANDLE_DBC, dbc_, "SQLDisconnect");
  }

 private:
  Result<> ConnectToDataSource() {
    Result<SQLSMALLINT> dsn_length = ShortLength(data_source_, kDataSourceTooLongText);
    Result<SQLSMALLINT> user_length = ShortLength(user_, kUserTooLongText);
    Result<SQLSMALLINT> password_length = ShortLength(password_, kPasswordTooLongText);
    for (const Result<SQLSMALLINT>* length :
         {&dsn_length, &user_length, &password_length})
      if (!length->ok()) return Fail(length->reason());
    SQLRETURN rc = SQLConnect(dbc_, Chars(data_source_), *dsn_length, Chars(user_),
                              *user_length, Chars(password_), *password_length);
    return CheckConnect(rc, "SQLConnect");
  }

  // Fails with the diagnostic of a failed connect; where the driver manager
  // could not load the driver's library, first asks the loader why.
  Result<> CheckConnect(SQLRETURN rc, const char* call) {
    if (Succeeded(rc)) return {};
    std::string text =
        DiagnosticText(SQL_HANDLE_DBC, dbc_, call, RecordHeld::kByDriverManager);
    std::string library = UnloadableDriverLibrary(text);
    if (!library.empty()) unloadable_ = WhyLibraryCannotLoad(library);
    return Fail(std::move(text));
  }

  // The data source name is the utility's connect identifier: it goes to
  // the chosen driver in that driver's keyword. Every refusal comes before
  // the driver manager loads anything.
  Result<> ConnectWithoutDataSource() {
    if (Result<> passable = PassableLogonValues(data_source_, user_, password_);
        !passable.ok())
      return passable;
    Result<std::vector<RegisteredDriver>> drivers = ListDrivers(env_);
    if (!drivers.ok()) return Fail(drivers.reason());
    Result<DriverChoice> driver =
        ChooseOdbcDriver(*drivers, Environment(kOdbcDriverVariable), data_source_);
    if (!driver.ok()) return Fail(driver.reason());
    Result<std::string> built = BuildDriverConnectString(
        {driver->name, driver->keyword, data_source_, user_, password_});
    if (!built.ok()) return Fail(built.reason());
    WipeOnExit wipe_string(*built);
    Result<SQLSMALLINT> length = ShortLength(*built, kConnectStringTooLongText);
    if (!length.ok()) return Fail(length.reason());
    SQLSMALLINT out_length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Chars(*built), *length, nullptr, 0,
                                    &out_length, SQL_DRIVER_NOPROMPT);
    return CheckConnect(rc, "SQLDriverConnect");
  }

  // Frees every statement still live, before the disconnect frees them.
  void FreeStatements() {
    for (const std::shared_ptr<OwnedStatement>& statement : statements_)
      statement->Free();
    statements_.clear();
  }

  void Release() {
    FreeStatements();
    if (dbc_ != SQL_NULL_HDBC) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
    }
    if (env_ != SQL_NULL_HENV) {
      SQLFreeHandle(SQL_HANDLE_ENV, env_);
      env_ = SQL_NULL_HENV;
    }
    connected_ = false;
  }

  std::string data_source_, user_, password_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::vector<std::shared_ptr<OwnedStatement>> statements_;
  std::optional<LibraryLoadFailure> unloadable_;
};

class OdbcDatabase : public Database {
 public:
  // ODBC needs no per-thread set-up.
  Result<> InitializeThread() override { return {}; }

  std::unique_ptr<DatabaseConnection> NewConnection(std::string_view data_source,
                                                    std::string_view user,
                                                    std::string_view password) override {
    auto connection = std::make_unique<OdbcConnection>(data_source, user, password);
    // The driver manager itself is missing or broken: no caller recovers.
    if (Result<> made = connection->Allocate(); !made.ok())
      throw PlatformError(made.reason());
    return connection;
  }
};

}  // namespace

std::unique_ptr<Database> NewDatabase() { return std::make_unique<OdbcDatabase>(); }

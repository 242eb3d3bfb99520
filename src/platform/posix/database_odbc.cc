// Data access through ODBC (unixODBC's driver manager). The data source is an
// ODBC data source name; user and password go to SQLConnect as separate
// values, so no connection string is ever built from them. Only a data
// source configured by that name is connected to: the driver manager's
// fallback to a [Default] section would check some other database than the
// one the utility reaches by the same name.

#include <sql.h>
#include <sqlext.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/case_fold.h"
#include "platform/database.h"
#include "platform/error_text.h"
#include "platform/platform_error.h"

namespace {

// Time limits of the data-access layer: a dead or hung server must not hold
// a nightly job forever.
constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr SQLULEN kQueryTimeoutSeconds = 30;

// The failure for a data source name that is not configured:
// ODBC data source "<name>" is not configured
constexpr std::string_view kDataSourceStart = "ODBC data source \"";
constexpr std::string_view kNotConfiguredEnd = "\" is not configured";

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The text of the first diagnostic record of `handle`, trimmed; when the
// record has no text, one naming its SQLSTATE and native code.
std::string DiagnosticText(SQLSMALLINT type, SQLHANDLE handle, const char* call) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  std::vector<SQLCHAR> message(1024);
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message.data(),
                               static_cast<SQLSMALLINT>(message.size()), &length);
  if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.resize(static_cast<size_t>(length) + 1);
    rc = SQLGetDiagRec(type, handle, 1, state, &native, message.data(),
                       static_cast<SQLSMALLINT>(message.size()), &length);
  }
  if (!Succeeded(rc)) {
    return std::string("ODBC error: ") + call + " failed without a diagnostic record";
  }
  size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), message.size() - 1);
  std::string text =
      TrimErrorText(std::string_view(reinterpret_cast<const char*>(message.data()), n));
  if (!text.empty()) return text;
  char fallback[96];
  std::snprintf(fallback, sizeof fallback, "ODBC error SQLSTATE %.5s, native code %ld",
                reinterpret_cast<const char*>(state), static_cast<long>(native));
  return fallback;
}

// Throws the diagnostic of `handle` unless `rc` is a success.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
  if (!Succeeded(rc)) throw PlatformError(DiagnosticText(type, handle, call));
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
bool IsConfiguredDataSource(SQLHENV env, std::string_view name) {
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
    Check(rc, SQL_HANDLE_ENV, env, "SQLDataSources");
    direction = SQL_FETCH_NEXT;
    // A name cut short by the buffer cannot be told apart: it never matches.
    if (listed_length < 0 || static_cast<size_t>(listed_length) >= listed.size())
      continue;
    std::string_view entry(reinterpret_cast<const char*>(listed.data()),
                           static_cast<size_t>(listed_length));
    if (EqualsIgnoringCase(entry, name) && driver_length > 0) return true;
  }
}

SQLSMALLINT ShortLength(std::string_view text, const char* what) {
  if (text.size() > SHRT_MAX) throw PlatformError(std::string(what) + " is too long");
  return static_cast<SQLSMALLINT>(text.size());
}

// SQLCHAR* for a read-only argument (the ODBC prototypes are not const).
SQLCHAR* Chars(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

class OdbcQuery : public DatabaseQuery {
 public:
  explicit OdbcQuery(SQLHDBC dbc) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc,
          "SQLAllocHandle");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                         reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0),
          SQL_HANDLE_STMT, stmt_, "SQLSetStmtAttr");
  }

  ~OdbcQuery() override {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }

  void Prepare(std::string_view sql) override {
    std::string text(sql);
    if (text.size() > INT_MAX) throw PlatformError("statement is too long");
    Check(SQLPrepare(stmt_, Chars(text), static_cast<SQLINTEGER>(text.size())),
          SQL_HANDLE_STMT, stmt_, "SQLPrepare");
  }

  void BindText(int position, std::string_view value) override {
    if (position < 1 || position > SHRT_MAX)
      throw PlatformError("bad parameter position");
    if (static_cast<size_t>(position) > values_.size()) {
      values_.resize(static_cast<size_t>(position));
      lengths_.resize(static_cast<size_t>(position));
    }
    // The bound buffers must live until the statement has run.
    std::string& buffer = values_[static_cast<size_t>(position) - 1];
    buffer.assign(value);
    SQLLEN& length = lengths_[static_cast<size_t>(position) - 1];
    length = static_cast<SQLLEN>(buffer.size());
    Check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(position), SQL_PARAM_INPUT,
                           SQL_C_CHAR, SQL_VARCHAR, buffer.size() ? buffer.size() : 1, 0,
                           Chars(buffer), length, &length),
          SQL_HANDLE_STMT, stmt_, "SQLBindParameter");
  }

  void Execute() override {
    SQLRETURN rc = SQLExecute(stmt_);
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt_, "SQLExecute");
    open_ = true;
  }

  void FetchFirstRow() override {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) throw PlatformError("The query returned no row");
    Check(rc, SQL_HANDLE_STMT, stmt_, "SQLFetch");
  }

  double ReadFirstColumnAsNumber() override {
    double value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &value, sizeof value, &indicator),
          SQL_HANDLE_STMT, stmt_, "SQLGetData");
    if (indicator == SQL_NULL_DATA) throw PlatformError("The query returned no number");
    return value;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    Check(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_HANDLE_STMT, stmt_, "SQLFreeStmt");
  }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool open_ = false;
  std::vector<std::string> values_;
  std::vector<SQLLEN> lengths_;
};

class OdbcConnection : public DatabaseConnection {
 public:
  OdbcConnection(std::string_view data_source, std::string_view user,
                 std::string_view password)
      : data_source_(data_source), user_(user), password_(password) {
    try {
      if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        env_ = SQL_NULL_HENV;
        throw PlatformError("Cannot create an ODBC environment");
      }
      Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
      Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_,
            "SQLAllocHandle");
      Check(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0),
            SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
    } catch (...) {
      Release();
      throw;
    }
  }

  ~OdbcConnection() override { Release(); }

  void Open() override {
    if (!IsConfiguredDataSource(env_, data_source_)) {
      password_.assign(password_.size(), '\0');
      throw PlatformError(std::string(kDataSourceStart) + data_source_ +
                          std::string(kNotConfiguredEnd));
    }
    SQLSMALLINT dsn_length = ShortLength(data_source_, "The data source name");
    SQLSMALLINT user_length = ShortLength(user_, "The user name");
    SQLSMALLINT password_length = ShortLength(password_, "The password");
    SQLRETURN rc = SQLConnect(dbc_, Chars(data_source_), dsn_length, Chars(user_),
                              user_length, Chars(password_), password_length);
    // The password is needed no longer.
    password_.assign(password_.size(), '\0');
    Check(rc, SQL_HANDLE_DBC, dbc_, "SQLConnect");
    connected_ = true;
  }

  std::unique_ptr<DatabaseQuery> NewQuery() override {
    return std::make_unique<OdbcQuery>(dbc_);
  }

  void Close() override {
    if (!connected_) return;
    connected_ = false;
    Check(SQLDisconnect(dbc_), SQL_HANDLE_DBC, dbc_, "SQLDisconnect");
  }

 private:
  void Release() {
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
};

class OdbcDatabase : public Database {
 public:
  // ODBC needs no per-thread set-up.
  bool InitializeThread() override { return true; }

  std::unique_ptr<DatabaseConnection> NewConnection(std::string_view data_source,
                                                    std::string_view user,
                                                    std::string_view password) override {
    return std::make_unique<OdbcConnection>(data_source, user, password);
  }
};

}  // namespace

std::unique_ptr<Database> NewDatabase() { return std::make_unique<OdbcDatabase>(); }

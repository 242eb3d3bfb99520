#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// Access to the database that holds the privilege check's data.
//
// Windows: COM + ADO with Oracle's OLE DB provider. POSIX: ODBC through the
// driver manager, the data source being an ODBC data source name.
//
// A step that fails returns a Failure whose reason is a non-empty,
// single-byte text of the database or of the data-access components
// (trailing blanks, control characters and full stops removed). The objects
// close whatever they still hold open when destroyed, and never throw from
// their destructors.

// A query is released before its connection closes. The layer holds to it
// whatever order the caller uses: closing or destroying a connection first
// releases what its queries still hold, and a query used after that fails.

// One statement on an open connection.
class DatabaseQuery {
 public:
  virtual ~DatabaseQuery() = default;

  // Sets the statement text; parameters are marked by positional "?".
  virtual Result<> Prepare(std::string_view sql) = 0;

  // Binds the value of the parameter at `position` (1-based) as text.
  // Parameters are bound in order 1, 2, ...
  virtual Result<> BindText(int position, std::string_view value) = 0;

  // Runs the statement.
  virtual Result<> Execute() = 0;

  // Makes the first row of the result the current row; fails when the
  // result has no row.
  virtual Result<> FetchFirstRow() = 0;

  // The first column of the current row converted to a number; fails when
  // it is empty (NULL) or not a number.
  virtual Result<double> ReadFirstColumnAsNumber() = 0;

  // Releases the result.
  virtual Result<> Close() = 0;
};

// A library the data-access layer needed for a connection and could not
// load, as the system's loader tells it when asked directly.
struct LibraryLoadFailure {
  std::string library;   // as the layer's configuration names it
  bool missing = false;  // no file has that name: the loader looked nowhere else
  std::string reason;    // the loader's own text; it names a missing library
                         // that this one needs
};

// One connection. Created closed, with its credentials set; opened at most
// once.
class DatabaseConnection {
 public:
  virtual ~DatabaseConnection() = default;

  // Connects, without ever prompting anybody for credentials.
  virtual Result<> Open() = 0;

  // A query object attached to this (open) connection.
  virtual Result<std::unique_ptr<DatabaseQuery>> NewQuery() = 0;

  // Releases every query of the connection, then disconnects.
  virtual Result<> Close() = 0;

  // After Open() failed: the library the connection needed and could not
  // load, with the reason, where that was the failure; otherwise nothing.
  virtual std::optional<LibraryLoadFailure> UnloadableLibrary() const {
    return std::nullopt;
  }
};

// The data-access layer of the platform.
class Database {
 public:
  virtual ~Database() = default;

  // Prepares the calling thread for data access (Windows: CoInitialize).
  // Fails when the platform refuses (the reason says what it answered); then
  // nothing else may be tried. Call it once per thread.
  virtual Result<> InitializeThread() = 0;

  // A closed connection to `data_source` for `user` with `password`. Each
  // credential reaches the data-access layer as its own value, whatever
  // characters it holds. Throws PlatformError when the connection object
  // cannot be created or its properties cannot be set: the data-access
  // components themselves are missing or broken, and no caller recovers (the
  // run ends as an unexpected failure).
  virtual std::unique_ptr<DatabaseConnection> NewConnection(
      std::string_view data_source, std::string_view user, std::string_view password) = 0;
};

// The platform's data-access layer.
std::unique_ptr<Database> NewDatabase();

#include "gate/privilege_check.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "base/shown_text.h"
#include "base/text_format.h"
#include "gate/data_access_text.h"
#include "gate/gate_texts.h"

std::string RefusalMessage(const std::string& user) {
  std::string text;
  text.append(kRefusalPrefix);
  text.append(ShownText(user));
  text.append(kRefusalMiddle);
  text.append(kExemptPrivilegeName);
  text.append(kRefusalSuffix);
  return text;
}

namespace {

// Why the check started nothing after `connection` could not be opened.
std::vector<std::string> CannotConnectLines(const DatabaseConnection& connection,
                                            const LogonParts& logon) {
  std::vector<std::string> lines = {
      FormatText(kCannotConnectLine, {logon.database, logon.user})};
  if (std::optional<LibraryLoadFailure> failure = connection.UnloadableLibrary()) {
    lines.push_back(failure->missing
                        ? FormatText(kDriverLibraryMissingLine, {failure->library})
                        : FormatText(kDriverLibraryUnloadableLine,
                                     {failure->library, failure->reason}));
  }
  return lines;
}

// The message for a data-access failure's `text`. A component may repeat
// the credentials in its text; the password is never shown, in any form the
// layer handed it over. The text may run over several lines, while the
// message is one console line. Masked before it is shown, so that a password
// holding control characters is still found.
Failure DataAccessFailure(const std::string& text, const LogonParts& logon) {
  std::string message =
      ShownText(JoinLines(MaskPassword(text, logon.password, kPasswordMask)));
  if (message.empty()) message = kUnnamedFailureText;
  return Fail(std::move(message));
}

// Runs the privilege query on the open `connection`: whether the count is
// positive. `query` holds the query object, so that the caller releases it
// before the connection however this ends.
Result<bool> AskForGrant(DatabaseConnection& connection,
                         std::unique_ptr<DatabaseQuery>& query) {
  Result<std::unique_ptr<DatabaseQuery>> made = connection.NewQuery();
  if (!made.ok()) return Fail(made.reason());
  query = std::move(*made);
  PositionalStatement statement = ToPositionalMarkers(kPrivilegeQuery);
  if (Result<> done = query->Prepare(statement.sql); !done.ok())
    return Fail(done.reason());
  int position = FindParameter(statement, kPrivilegeParameterName);
  if (position == 0) return Fail(std::string(kParameterNotFoundText));
  if (Result<> done = query->BindText(position, kExemptPrivilegeName); !done.ok())
    return Fail(done.reason());
  if (Result<> done = query->Execute(); !done.ok()) return Fail(done.reason());
  if (Result<> done = query->FetchFirstRow(); !done.ok()) return Fail(done.reason());
  Result<double> count = query->ReadFirstColumnAsNumber();
  if (!count.ok()) return Fail(count.reason());
  return RoundToInt64(*count) > 0;
}

// AskForGrant, then the query and the connection closed. The count decides
// before the closing: a failing close still stops the run.
Result<bool> AskAndClose(DatabaseConnection& connection,
                         std::unique_ptr<DatabaseQuery>& query) {
  Result<bool> granted = AskForGrant(connection, query);
  if (!granted.ok()) return granted;
  if (Result<> closed = query->Close(); !closed.ok()) return Fail(closed.reason());
  query.reset();
  if (Result<> closed = connection.Close(); !closed.ok()) return Fail(closed.reason());
  return granted;
}

}  // namespace

CheckAnswer CheckExemptPrivilege(Database& db, const LogonParts& logon) {
  // Refused before anything can fail, until a positive count says otherwise:
  // whatever goes wrong, the verdict never says the privilege was found.
  CheckAnswer answer{Fail(RefusalMessage(logon.user)), {}};
  if (!db.InitializeThread().ok()) {
    answer.verdict = Fail(std::string(kCoInitializeFailedMessage));
    return answer;
  }

  // Declared in this order, so the query is always released before the
  // connection, however the function is left.
  std::unique_ptr<DatabaseConnection> connection =
      db.NewConnection(logon.database, logon.user, logon.password);
  std::unique_ptr<DatabaseQuery> query;

  if (Result<> opened = connection->Open(); !opened.ok()) {
    answer.verdict = DataAccessFailure(opened.reason(), logon);
    answer.error_lines = CannotConnectLines(*connection, logon);
  } else if (Result<bool> granted = AskAndClose(*connection, query); !granted.ok()) {
    answer.verdict = DataAccessFailure(granted.reason(), logon);
  } else if (*granted) {
    answer.verdict = Result<>();
  }
  query.reset();
  connection.reset();
  return answer;
}

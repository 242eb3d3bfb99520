#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "params/logon_parts.h"
#include "platform/database.h"

// The refusal for `user`, as typed and shown by ShownText:
// User "<user>" has no "EXEMPT ACCESS POLICY" system privilege.
std::string RefusalMessage(const std::string& user);

// What the check found: its verdict, done when the run goes on, otherwise
// failed with the message to print as its reason; and the lines that go to
// standard error after that message.
struct CheckAnswer {
  Result<> verdict;
  std::vector<std::string> error_lines;
};

// Asks the database, over a connection of its own with the logon's
// credentials, whether the user holds EXEMPT ACCESS POLICY directly.
// The verdict is done only when it does; otherwise its reason is the
// message to print: the refusal, "Cannot execute CoInitialize.", or the text
// of a data-access failure (on one line, with the password masked wherever
// it stands whole, then shown by ShownText). When the connection could not
// be opened, the error lines say so (kCannotConnectLine), followed by the
// library the connection needed and could not load, where that was why, and
// what to do. Connection and query are closed and released before it
// returns, the query first.
//
// A connection object that cannot even be created is not a message: that
// failure (PlatformError) propagates to the caller and ends the run.
CheckAnswer CheckExemptPrivilege(Database& db, const LogonParts& logon);

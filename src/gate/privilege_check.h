#pragma once

#include <string>

#include "params/logon_parts.h"
#include "platform/database.h"

// The refusal for `user`, as typed and shown by ShownText:
// User "<user>" has no "EXEMPT ACCESS POLICY" system privilege.
std::string RefusalMessage(const std::string& user);

// Asks the database, over a connection of its own with the logon's
// credentials, whether the user holds EXEMPT ACCESS POLICY directly.
// Returns the empty text when it does; otherwise the message to print: the
// refusal, "Cannot execute CoInitialize.", or the text of a data-access
// failure (on one line, with the password masked wherever it stands whole,
// then shown by ShownText).
// Connection and query are closed and released before it returns, the query
// first.
//
// A connection object that cannot even be created is not a message: that
// failure propagates to the caller.
std::string CheckExemptPrivilege(Database& db, const LogonParts& logon);

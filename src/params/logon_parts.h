#pragma once

#include <string>
#include <string_view>

// The credentials of a USERID value "user/password@database".
struct LogonParts {
  std::string user;
  std::string password;
  std::string database;

  // All three parts are present.
  bool IsValid() const { return !user.empty() && !password.empty() && !database.empty(); }
};

// user: before the first "/"; password: between it and the first "@" after
// it; database: the rest. A part whose delimiter is missing stays empty.
// Nothing is trimmed or changed in case.
LogonParts SplitUserId(std::string_view value);

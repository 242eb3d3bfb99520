#include "params/logon_parts.h"

LogonParts SplitUserId(std::string_view s) {
  LogonParts parts;
  size_t slash = s.find('/');
  if (slash != std::string_view::npos) {
    parts.user = std::string(s.substr(0, slash));
    s.remove_prefix(slash + 1);
  }
  size_t at = s.find('@');
  if (at != std::string_view::npos) {
    parts.password = std::string(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  parts.database = std::string(s);
  return parts;
}

#include "platform/posix/user_name.h"

#include <pwd.h>

#include <vector>

std::string UserText(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return "user " + std::string(found->pw_name);
  }
  return "user id " + std::to_string(uid);
}

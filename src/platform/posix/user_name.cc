#include "platform/posix/user_name.h"

#include <pwd.h>

#include <vector>

#include "base/text_format.h"
#include "platform/posix/posix_texts.h"

std::string UserText(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return FormatText(kUserNamed, {found->pw_name});
  }
  return FormatText(kUserNumbered, {std::to_string(uid)});
}

#include "platform/posix/name_pin.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "base/text_format.h"
#include "platform/posix/posix_texts.h"
#include "platform/posix/system_fail.h"
#include "platform/posix/user_name.h"

namespace {

constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The text of the link `name` in `dir`; 0 or the error.
int ReadLinkAt(int dir, const std::string& name, size_t size_hint, std::string* text) {
  std::string buffer((size_hint > 0 ? size_hint : PATH_MAX) + 1, '\0');
  ssize_t n = readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= buffer.size()) return ENAMETOOLONG;
  buffer.resize(static_cast<size_t>(n));
  *text = buffer;
  return 0;
}

// The path of the open directory `dir` as the system resolves it; a
// Failure in the system's words, or saying that /proc is not there to ask.
Result<std::string> DirectoryPath(int dir) {
  const std::string proc = "/proc/self/fd/" + std::to_string(dir);
  std::string text;
  if (int error = ReadLinkAt(AT_FDCWD, proc, 0, &text)) {
    if (access("/proc/self/fd", F_OK) != 0)
      return Fail(std::string(kProcNotMountedReason));
    return SystemFailure(error);
  }
  if (text.empty() || text[0] != '/') return SystemFailure(ENOENT);  // not reachable
  return text;
}

// The components of `text`, empty ones left out.
std::deque<std::string> Components(const std::string& text) {
  std::deque<std::string> parts;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// Whether the protected_symlinks rule lets this user follow a link owned by
// `link_owner` in the directory whose status is `dir`.
bool MayFollow(const struct stat& dir, uid_t link_owner) {
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((dir.st_mode & shared) != shared) return true;
  return link_owner == geteuid() || link_owner == dir.st_uid;
}

// One walk of a path, name by name.
struct Walk {
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    if (dir >= 0) close(dir);
  }
  // Makes `next` (or its error) the current directory.
  bool Enter(int next) {
    if (next < 0) {
      error = errno;
      return false;
    }
    if (dir >= 0) close(dir);
    dir = next;
    return true;
  }

  int dir = -1;  // where the last name is, once walked
  std::string name;
  std::vector<NamePin::Hop> hops;
  bool exists = false;  // a regular file has the last name: `st`
  struct stat st {};
  bool not_a_file = false;
  int error = 0;
  std::string reason;  // why the walk stopped, where the system has no error for it
  std::string missing_directory;  // ENOENT before the last name: that one
};

// The walk of one path, name by name, in named steps. Each step returns
// whether the walk goes on; one that stops has set what `walk` tells.
class PathWalker {
 public:
  PathWalker(const std::string& path, Walk* walk)
      : walk_(walk),
        rest_(Components(path)),
        trailing_slash_(!path.empty() && path.back() == '/'),
        shown_(!path.empty() && path[0] == '/' ? "/" : "") {}

  // Walks from `start` (for a relative path).
  void Run(int start, const std::string& path) {
    if (path.empty()) {
      walk_->error = ENOENT;
      return;
    }
    const bool absolute = path[0] == '/';
    if (!walk_->Enter(
            openat(absolute ? AT_FDCWD : start, absolute ? "/" : ".", kDirFlags)))
      return;
    if (rest_.empty()) walk_->not_a_file = true;
    while (!rest_.empty() && Step()) {
    }
  }

 private:
  // Takes the next name of the path.
  bool Step() {
    const std::string part = rest_.front();
    rest_.pop_front();
    const bool last = rest_.empty();
    if (last && (trailing_slash_ || part == "." || part == "..")) {
      walk_->not_a_file = true;
      return false;
    }
    if (part == ".") return true;
    if (part == "..") return EnterParent();
    struct stat st;
    if (fstatat(walk_->dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Missing(part, last);
    if (S_ISLNK(st.st_mode)) return FollowLink(part, st, last);
    if (last) return Arrive(part, st);
    return EnterDirectory(part, st);
  }

  bool EnterParent() {
    if (!walk_->Enter(openat(walk_->dir, "..", kDirFlags))) return false;
    shown_ += "../";
    return true;
  }

  // `part` could not be looked at: a missing last name is where the file
  // is to be made, unless a link led there.
  bool Missing(const std::string& part, bool last) {
    const int error = errno;
    walk_->error = error;
    if (error == ENOENT && !last) walk_->missing_directory = shown_ + part;
    if (error != ENOENT || !last) return false;
    walk_->name = part;
    if (!link_at_name_.empty()) {
      const std::string& text = walk_->hops.back().text;
      walk_->reason = FormatText(kLinkToNothingReason, {link_at_name_, text});
      return false;
    }
    walk_->error = 0;
    return false;
  }

  // Follows the link `part`, whose status is `st`, when the protected_symlinks
  // rule lets this user: its text takes its place in the rest of the path.
  bool FollowLink(const std::string& part, const struct stat& st, bool last) {
    if (++links_ > NamePin::kMaxLinks) return Stop(ELOOP);
    struct stat dir_st;
    if (fstat(walk_->dir, &dir_st) != 0) return Stop(errno);
    if (!MayFollow(dir_st, st.st_uid)) {
      walk_->reason =
          FormatText(kLinkNotFollowedReason, {shown_ + part, UserText(st.st_uid)});
      return Stop(EPERM);
    }
    std::string text;
    if (int error = ReadLinkAt(walk_->dir, part, static_cast<size_t>(st.st_size), &text))
      return Stop(error);
    if (text.empty()) return Stop(ENOENT);
    if (last && link_at_name_.empty()) link_at_name_ = shown_ + part;
    walk_->hops.push_back({dir_st.st_dev, dir_st.st_ino, part, text});
    if (last) trailing_slash_ = text.back() == '/';
    std::deque<std::string> inner = Components(text);
    rest_.insert(rest_.begin(), inner.begin(), inner.end());
    if (text[0] == '/') {
      if (!walk_->Enter(openat(AT_FDCWD, "/", kDirFlags))) return false;
      shown_.assign(1, '/');
    }
    if (rest_.empty()) walk_->not_a_file = true;  // a link to "/"
    return true;
  }

  // The last name, `part`, is there with the status `st`.
  bool Arrive(const std::string& part, const struct stat& st) {
    walk_->name = part;
    walk_->exists = S_ISREG(st.st_mode);
    walk_->not_a_file = !walk_->exists;
    walk_->st = st;
    return false;
  }

  // Without following a link: one put there since the look is refused.
  bool EnterDirectory(const std::string& part, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return Stop(ENOTDIR);
    if (!walk_->Enter(openat(walk_->dir, part.c_str(), kDirFlags | O_NOFOLLOW)))
      return false;
    shown_ += part + "/";
    return true;
  }

  bool Stop(int error) {
    walk_->error = error;
    return false;
  }

  Walk* walk_;
  std::deque<std::string> rest_;  // the names still to walk
  bool trailing_slash_;
  std::string shown_;         // the walked directory, for messages
  std::string link_at_name_;  // the first link at the last name
  int links_ = 0;
};

// Walks `path` from `start` (for a relative path) into `walk`.
void WalkPath(int start, const std::string& path, Walk* walk) {
  PathWalker(path, walk).Run(start, path);
}

// Whether a walk that stopped with `error` found the way itself different:
// a directory on it is now something else (ENOTDIR), a link stands where a
// directory was (ELOOP, also for too many links now), or a link's text grew
// between its look and its reading (ENAMETOOLONG). Any other error is a call
// that failed, and says nothing about the way.
bool MeansAnotherWay(int error) {
  return error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace

NamePin::~NamePin() {
  if (dir_ >= 0) close(dir_);
  if (start_ >= 0) close(start_);
}

namespace {

// The Failure of a pin stopped by `error`, told in `reason`'s words where
// it has any.
Failure PinFailure(int error, const std::string& reason) {
  return reason.empty() ? SystemFailure(error) : Fail(reason);
}

PinOutcome Found(PinOutcome::Kind kind) {
  PinOutcome found;
  found.kind = kind;
  return found;
}

}  // namespace

Result<PinOutcome> NamePin::Pin(const std::string& path) {
  path_ = path;
  start_ = open(".", kDirFlags);
  if (start_ < 0) return SystemFailure(errno);
  Walk walk;
  WalkPath(start_, path, &walk);
  if (walk.error != 0 || !walk.reason.empty()) {
    if (!walk.missing_directory.empty()) {
      PinOutcome missing = Found(PinOutcome::Kind::kNoDirectory);
      missing.missing_directory = walk.missing_directory;
      return missing;
    }
    return PinFailure(walk.error != 0 ? walk.error : EPERM, walk.reason);
  }
  if (walk.not_a_file) return Found(PinOutcome::Kind::kNotAFile);
  struct stat dir_st;
  if (fstat(walk.dir, &dir_st) != 0) return SystemFailure(errno);
  dir_device_ = dir_st.st_dev;
  dir_inode_ = dir_st.st_ino;
  name_ = walk.name;
  hops_ = walk.hops;
  existed_ = walk.exists;
  device_ = walk.st.st_dev;
  inode_ = walk.st.st_ino;
  dir_ = walk.dir;
  walk.dir = -1;
  Result<std::string> dir_path = DirectoryPath(dir_);
  if (!dir_path.ok()) return Fail(dir_path.reason());
  dir_path_ = *dir_path;
  target_ = dir_path_ + (dir_path_ == "/" ? "" : "/") + name_;
  return Found(PinOutcome::Kind::kPinned);
}

void NamePin::SetFile(const struct stat& st) {
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

Result<NameChange> NamePin::Check(struct stat* now) const {
  if (dir_ < 0) return NameChange::kGone;  // nothing was pinned
  Walk walk;
  WalkPath(start_, path_, &walk);
  if (!walk.reason.empty()) return NameChange::kLeadsElsewhere;
  if (walk.error == ENOENT) return NameChange::kGone;
  if (walk.error != 0) {
    if (!MeansAnotherWay(walk.error)) return SystemFailure(walk.error);
    return NameChange::kLeadsElsewhere;
  }
  if (!walk.exists && !walk.not_a_file) return NameChange::kGone;
  if (walk.hops != hops_ || walk.name != name_) return NameChange::kLeadsElsewhere;
  struct stat dir_st;
  if (fstat(walk.dir, &dir_st) != 0) return SystemFailure(errno);
  if (dir_st.st_dev != dir_device_ || dir_st.st_ino != dir_inode_)
    return NameChange::kLeadsElsewhere;
  if (walk.not_a_file || walk.st.st_dev != device_ || walk.st.st_ino != inode_)
    return NameChange::kReplaced;
  *now = walk.st;
  return NameChange::kNone;
}

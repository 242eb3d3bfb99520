// Claims on POSIX systems: a claim file next to the log, held by a write lock
// of this process. The lock is a classic process-associated fcntl lock, not
// an open-file-description lock, so that a run that finds it held learns the
// holder's process id from F_GETLK; this process opens the claim file once
// only, so no other close can drop the lock.
//
// Whoever removes a claim file holds its lock while doing so, and whoever
// takes a lock checks afterwards that the name still leads to the file it
// locked (else it starts again): so a claim file is never removed under a
// live holder, and a leftover of a killed run is simply taken over.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/log_claim.h"
#include "platform/posix/fd.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/temp_name.h"

namespace {

// How many symbolic links in a row are followed, as the system does.
constexpr int kMaxLinks = 40;

// How often a claim is tried again when its file changes hands meanwhile.
constexpr int kClaimAttempts = 8;

// The directory part of `path` ("." when there is none) and its last
// component.
void Split(const std::string& path, std::string* directory, std::string* base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *directory = ".";
    *base = path;
    return;
  }
  *directory = slash == 0 ? "/" : path.substr(0, slash);
  *base = path.substr(slash + 1);
}

// The path of the file that `path` leads to: its directory resolved by the
// system, the last component followed while it is a symbolic link. The file
// itself need not exist. 0, or the error that stopped the resolution.
int Resolve(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::string directory, base;
    Split(current, &directory, &base);
    if (base.empty() || base == "." || base == "..") return EISDIR;
    std::unique_ptr<char, decltype(&free)> real(realpath(directory.c_str(), nullptr),
                                                &free);
    if (!real) return errno;
    std::string full(real.get());
    if (full.back() != '/') full += '/';
    full += base;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = full;
      return 0;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                       '\0');
    ssize_t n = readlink(full.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;
    target.resize(static_cast<size_t>(n));
    current = target[0] == '/' ? target : full.substr(0, full.rfind('/') + 1) + target;
  }
  return ELOOP;
}

// A held claim: the locked claim file, removed when dropped.
class PosixLogClaim : public LogClaim {
 public:
  // Takes over `fd`, locked, and `slot` of the interrupt cleanup.
  PosixLogClaim(int fd, std::string path, int slot)
      : fd_(fd), path_(std::move(path)), slot_(slot) {}
  PosixLogClaim(const PosixLogClaim&) = delete;
  PosixLogClaim& operator=(const PosixLogClaim&) = delete;
  ~PosixLogClaim() override {
    interrupt_cleanup::SignalsHeld held;
    interrupt_cleanup::Busy(slot_);
    // Removed while still locked, so that nobody takes over a name that is
    // about to go. (Someone may have removed it by hand and another run
    // made a new one: that one is not ours to remove.)
    if (StillNamed(fd_, path_)) unlink(path_.c_str());
    interrupt_cleanup::Settle(slot_, false);
    close(fd_);
  }

 private:
  int fd_;
  std::string path_;
  int slot_;
};

ClaimAttempt Failed(const std::string& reason) {
  ClaimAttempt attempt;
  attempt.kind = ClaimAttempt::Kind::kFailed;
  attempt.reason = reason;
  return attempt;
}

ClaimAttempt Failed(int error) { return Failed(std::string(strerror(error))); }

class PosixLogClaims : public LogClaims {
 public:
  ClaimAttempt Claim(const std::string& path) override {
    std::string resolved;
    if (int error = Resolve(path, &resolved)) return Failed(error);
    size_t slash = resolved.rfind('/');
    const std::string name =
        resolved.substr(0, slash + 1) + ClaimFileName(resolved.substr(slash + 1));

    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
      // An interrupt between the creation and the registration would leave
      // the file behind (for the next run to take over): hold it off.
      interrupt_cleanup::SignalsHeld held;
      Fd fd(open(name.c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                 0644));
      if (fd.get() < 0) return Failed(errno);
      struct stat st;
      if (fstat(fd.get(), &st) != 0) return Failed(errno);
      if (!S_ISREG(st.st_mode)) return Failed(name + " is not a regular file");
      struct flock lock = WholeFileLock(F_WRLCK);
      int result;
      do {
        result = fcntl(fd.get(), F_SETLK, &lock);
      } while (result != 0 && errno == EINTR);
      if (result == 0) {
        // Not still named: its last holder removed it meanwhile, so claim anew.
        if (!StillNamed(fd.get(), name)) continue;
        ClaimAttempt claimed;
        claimed.kind = ClaimAttempt::Kind::kClaimed;
        claimed.claim = std::make_unique<PosixLogClaim>(
            fd.release(), name, interrupt_cleanup::Register(name.c_str()));
        return claimed;
      }
      if (errno != EAGAIN && errno != EACCES) return Failed(errno);
      struct flock holder = WholeFileLock(F_WRLCK);
      bool known = fcntl(fd.get(), F_GETLK, &holder) == 0;
      if (known && holder.l_type == F_UNLCK) continue;  // let go meanwhile
      ClaimAttempt held_by_other;
      held_by_other.kind = ClaimAttempt::Kind::kHeld;
      // An open-file-description lock tells no process (-1).
      if (known && holder.l_pid > 0) held_by_other.holder = holder.l_pid;
      return held_by_other;
    }
    return Failed("the claim file " + name + " kept changing hands");
  }
};

}  // namespace

std::unique_ptr<LogClaims> NewLogClaims() { return std::make_unique<PosixLogClaims>(); }

// The log file on POSIX systems. Windows share modes do not exist here, so
// open-file-description locks stand in for them: the load holds a shared
// lock (refused while another process holds a write lock) while it reads the
// log and writes the new content to a temporary file next to it; the save
// takes an exclusive lock on the log (refused while anyone else holds any
// lock) and, holding it, renames the temporary file over the log. The locks
// are never waited for.
//
// The temporary file and the sweep of leftovers: temp_file.h; the streams:
// fd_streams.h.
//
// A run reaches its log through the pin taken before the utility started
// (name_pin.h): every load and save opens the last name in the held
// directory without following a link, and goes on only while the name still
// leads the same way to the pinned file. The save checks that once more with
// the log locked, right before the rename, and that the log is still as it
// was loaded (size, modification and change times on the open file), since
// a writer that takes no lock may have added to it. What remains is the
// moment between those checks and the rename (one fstat, the signal mask,
// the renameat): a writer may still append then, and someone who may write
// the directory can put another entry at the name, which the rename then
// replaces (a link is replaced, not followed), so no other file is ever
// written.
//
// Only what a look finds is a changed name; a call that fails is a failed
// attempt (PlatformError), like a held log. A run keeps one temporary file
// (TempSlot) for all its attempts.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/platform_error.h"
#include "platform/posix/fd.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/log_claim_posix.h"
#include "platform/posix/name_pin.h"
#include "platform/posix/system_fail.h"
#include "platform/posix/temp_file.h"

namespace {

// The reason shown when another process holds a lock that is in the way.
constexpr const char* kHeldReason = "held by another process";

// A lock refused because another process holds a conflicting one.
[[noreturn]] void FailHeld(const std::string& path, int error) {
  if (error != EAGAIN && error != EACCES) FailSystem("cannot lock", path, error);
  throw PlatformError(path + " is " + kHeldReason, kHeldReason);
}

// Opens the pinned file at the pin's last name, without following a link.
// O_NONBLOCK keeps a pipe that took the log's place from blocking the open;
// it does not affect regular files. NameChanged when the name no longer
// holds the pinned file.
int OpenPinned(const NamePin& pin, int flags, struct stat* st) {
  int fd = openat(pin.dir(), pin.name().c_str(),
                  flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) throw NameChanged(NameChange::kLeadsElsewhere);
    if (errno == ENOENT) throw NameChanged(NameChange::kGone);
    FailSystem("cannot open", pin.target(), errno);
  }
  if (fstat(fd, st) != 0) {
    int error = errno;
    close(fd);
    FailSystem("cannot examine", pin.target(), error);
  }
  if (!S_ISREG(st->st_mode) || st->st_dev != pin.device() || st->st_ino != pin.inode()) {
    close(fd);
    throw NameChanged(NameChange::kReplaced);
  }
  return fd;
}

// With the pinned file open and locked: the whole way to it is still as
// pinned.
void RequireUnchanged(const NamePin& pin) {
  struct stat now;
  NameChange change = pin.Check(&now);
  if (change != NameChange::kNone) throw NameChanged(change);
}

// The log open as `fd` is still as it was loaded (`loaded`: same file, size,
// modification and change times): nobody wrote it since, not even a writer
// that takes no lock.
void RequireAsLoaded(int fd, const struct stat& loaded, const std::string& target) {
  struct stat now;
  if (fstat(fd, &now) != 0) FailSystem("cannot examine", target, errno);
  if (now.st_dev != loaded.st_dev || now.st_ino != loaded.st_ino ||
      now.st_size != loaded.st_size || now.st_mtim.tv_sec != loaded.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != loaded.st_mtim.tv_nsec ||
      now.st_ctim.tv_sec != loaded.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != loaded.st_ctim.tv_nsec)
    throw LogWrittenMeanwhile(target);
}

// The line for standard error when the log's directory cannot be flushed
// after the rename, or empty. A file system that cannot flush a directory
// (EINVAL) has nothing to flush.
std::string FlushDirectory(const NamePin& pin) {
  Fd dir(openat(pin.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = 0;
  if (dir.get() < 0) {
    error = errno;
  } else if (fsync(dir.get()) != 0 && errno != EINVAL) {
    error = errno;
  }
  if (error == 0) return std::string();
  return "log file " + pin.target() + " was replaced, but its directory " +
         pin.dir_path() + " could not be flushed to disk: " + strerror(error);
}

// The rewritten log in the run's temporary file, waiting to replace the log
// as it was loaded.
class PosixPendingLog : public PendingLog {
 public:
  PosixPendingLog(std::shared_ptr<const NamePin> pin, std::shared_ptr<TempSlot> temp,
                  const struct stat& loaded)
      : pin_(std::move(pin)), temp_(std::move(temp)), loaded_(loaded) {}

  std::string Replace() override {
    // An earlier attempt's rename took place although it answered an error.
    if (temp_->AlreadyAt(pin_->name())) return FlushDirectory(*pin_);
    if (temp_->get() == nullptr || !temp_->get()->StillAtItsName())
      throw PlatformError(
          "the temporary file of " + pin_->target() +
              " was removed or replaced by another process",
          "the temporary file was removed or replaced by another process");
    struct stat st;
    Fd log(OpenPinned(*pin_, O_WRONLY, &st));
    if (!TryOfdLock(log.get(), F_WRLCK)) FailHeld(pin_->target(), errno);
    // Nobody else holds the log, its name still leads to it, and it holds
    // what was loaded: replace it in one step.
    RequireUnchanged(*pin_);
    RequireAsLoaded(log.get(), loaded_, pin_->target());
    temp_->Replace(pin_->name(), pin_->target());
    return FlushDirectory(*pin_);
  }

 private:
  std::shared_ptr<const NamePin> pin_;
  std::shared_ptr<TempSlot> temp_;
  struct stat loaded_;
};

// One load attempt on the pinned file (PinnedLog::Prepare), writing to the
// run's temporary file `slot`.
std::unique_ptr<PendingLog> PreparePinned(const std::shared_ptr<const NamePin>& pin,
                                          const std::shared_ptr<TempSlot>& slot,
                                          const LogFiles::Rewrite& rewrite) {
  const std::string& target = pin->target();
  struct stat st;
  Fd log(OpenPinned(*pin, O_RDONLY, &st));
  if (!TryOfdLock(log.get(), F_RDLCK)) FailHeld(target, errno);
  // The size again, now that nobody may write.
  if (fstat(log.get(), &st) != 0) FailSystem("cannot examine", target, errno);
  RequireUnchanged(*pin);
  posix_fadvise(log.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  TempFile& temp = slot->Fresh(pin->dir(), pin->dir_path(), pin->name());
  FdSource source(log.get(), target, static_cast<size_t>(st.st_size));
  {
    FdSink sink(temp.fd(), temp.path());
    if (!rewrite(source, sink)) return nullptr;
    sink.Flush();
  }
  // Read whole as it was: a writer that takes no lock may have added to it.
  RequireAsLoaded(log.get(), st, target);
  // Owner first (it can clear mode bits), then the log's permission bits.
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    if (fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
      // Not allowed for an ordinary user: the rewritten log is then ours.
    }
  }
  if (fchmod(temp.fd(), st.st_mode & 07777) != 0)
    FailSystem("cannot set mode of", temp.path(), errno);
  if (fsync(temp.fd()) != 0) FailSystem("cannot flush", temp.path(), errno);
  return std::make_unique<PosixPendingLog>(pin, slot, st);
}

LogIdentity IdentityOf(const struct stat& st) {
  LogIdentity identity;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.modified_seconds = st.st_mtim.tv_sec;
  identity.modified_nanoseconds = st.st_mtim.tv_nsec;
  identity.changed_seconds = st.st_ctim.tv_sec;
  identity.changed_nanoseconds = st.st_ctim.tv_nsec;
  return identity;
}

class PosixPinnedLog : public PinnedLog {
 public:
  explicit PosixPinnedLog(std::shared_ptr<NamePin> pin) : pin_(std::move(pin)) {}
  PosixPinnedLog(const PosixPinnedLog&) = delete;
  PosixPinnedLog& operator=(const PosixPinnedLog&) = delete;

  const std::string& target() const override { return pin_->target(); }
  bool existed() const override { return pin_->existed(); }

  void Create() override {
    // O_EXCL: made here and now, never a file or link already there; the
    // system applies the umask to 0666, as for the utility's own open.
    Fd fd(openat(pin_->dir(), pin_->name().c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) FailSystem("cannot create", pin_->target(), errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) FailSystem("cannot examine", pin_->target(), errno);
    pin_->SetFile(st);
  }

  void RemoveIfEmpty() override {
    // Still the pinned file in the held directory, wherever that directory
    // went meanwhile, and still empty. (What anyone puts at the name between
    // this look and the removal is removed instead; it is an entry of a
    // directory they may write.)
    struct stat now;
    if (fstatat(pin_->dir(), pin_->name().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(now.st_mode) && now.st_dev == pin_->device() &&
        now.st_ino == pin_->inode() && now.st_size == 0)
      unlinkat(pin_->dir(), pin_->name().c_str(), 0);
  }

  NameChange Check(LogIdentity* now) override {
    struct stat st;
    NameChange change = pin_->Check(&st);
    if (change == NameChange::kNone) *now = IdentityOf(st);
    return change;
  }

  std::unique_ptr<PendingLog> Prepare(const LogFiles::Rewrite& rewrite) override {
    return PreparePinned(pin_, temp_, rewrite);
  }

  Result<ClaimOutcome> Claim(ClaimReport report) override {
    return ClaimBeside(*pin_, std::move(report));
  }

  std::string RemoveTemporary() override { return temp_->RemoveKept(); }

 private:
  std::shared_ptr<NamePin> pin_;
  // Declared after the pin, whose held directory it needs: it goes first.
  std::shared_ptr<TempSlot> temp_ = std::make_shared<TempSlot>();
};

class PosixLogFiles : public LogFiles {
 public:
  PinAttempt Pin(const std::string& path) override {
    PinAttempt attempt;
    auto pin = std::make_shared<NamePin>();
    bool not_a_file = false;
    std::string refusal;
    if (path.empty()) {
      attempt.kind = PinAttempt::Kind::kFailed;
      attempt.reason = strerror(ENOENT);
    } else if (int error = pin->Pin(path, &not_a_file, &refusal)) {
      attempt.kind = PinAttempt::Kind::kFailed;
      attempt.reason = refusal.empty() ? std::string(strerror(error)) : refusal;
      attempt.missing_directory = pin->missing_directory();
    } else if (not_a_file) {
      attempt.kind = PinAttempt::Kind::kNotAFile;
    } else {
      attempt.kind = PinAttempt::Kind::kPinned;
      attempt.log = std::make_unique<PosixPinnedLog>(std::move(pin));
    }
    return attempt;
  }
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<PosixLogFiles>(); }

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
// attempt (a Failure in the system's words), like a held log. A run keeps
// one temporary file (TempSlot) for all its attempts.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/text_format.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "platform/platform_texts.h"
#include "platform/posix/fd.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/log_claim_posix.h"
#include "platform/posix/name_pin.h"
#include "platform/posix/posix_texts.h"
#include "platform/posix/system_fail.h"
#include "platform/posix/temp_file.h"

namespace {

// A lock refused: because another process holds a conflicting one, or for
// the system's reason.
Failure LockFailure(int error) {
  if (error != EAGAIN && error != EACCES) return SystemFailure(error);
  return Fail(kHeldReason);
}

// Opens the pinned file at the pin's last name, without following a link,
// into `*fd` (the caller's to close). O_NONBLOCK keeps a pipe that took the log's place
// from blocking the open; it does not affect regular files. A change of the name when it
// no longer holds the pinned file (kNone: opened).
Result<NameChange> OpenPinned(const NamePin& pin, int flags, int* fd, struct stat* st) {
  int opened = openat(pin.dir(), pin.name().c_str(),
                      flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (opened < 0) {
    if (errno == ELOOP) return NameChange::kLeadsElsewhere;
    if (errno == ENOENT) return NameChange::kGone;
    return SystemFailure(errno);
  }
  Fd file(opened);
  if (fstat(file.get(), st) != 0) return SystemFailure(errno);
  if (!S_ISREG(st->st_mode) || st->st_dev != pin.device() || st->st_ino != pin.inode())
    return NameChange::kReplaced;
  *fd = file.release();
  return NameChange::kNone;
}

// OpenPinned, then a lock of `type` taken without waiting; with it held, the
// status again (`*st`: nobody may write now) and the whole way to the file
// must still be as pinned. kNone: open as `*fd` (the caller's to close).
Result<NameChange> OpenLocked(const NamePin& pin, int flags, short type, int* fd,
                              struct stat* st) {
  int opened = -1;
  Result<NameChange> change = OpenPinned(pin, flags, &opened, st);
  Fd file(opened);
  if (!change.ok() || *change != NameChange::kNone) return change;
  if (!TryOfdLock(file.get(), type)) return LockFailure(errno);
  if (fstat(file.get(), st) != 0) return SystemFailure(errno);
  struct stat now;
  change = pin.Check(&now);
  if (change.ok() && *change == NameChange::kNone) *fd = file.release();
  return change;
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

// The log open as `fd` is still as it was loaded (`loaded`: the same
// identity, so the same file, size, modification and change times): nobody
// wrote it since, not even a writer that takes no lock.
Result<bool> StillAsLoaded(int fd, const struct stat& loaded) {
  struct stat now;
  if (fstat(fd, &now) != 0) return SystemFailure(errno);
  return IdentityOf(now) == IdentityOf(loaded);
}

// Flushes the log's directory to disk after the rename; a failure's reason
// is the line for standard error. A file system that cannot flush a
// directory (EINVAL) has nothing to flush.
Result<> FlushDirectory(const NamePin& pin) {
  Fd dir(openat(pin.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = 0;
  if (dir.get() < 0) {
    error = errno;
  } else if (fsync(dir.get()) != 0 && errno != EINVAL) {
    error = errno;
  }
  if (error == 0) return {};
  return Fail(FormatText(kDirectoryNotFlushedLine,
                         {pin.target(), pin.dir_path(), strerror(error)}));
}

SaveOutcome Saved(SaveOutcome::Kind kind, NameChange change = NameChange::kNone) {
  SaveOutcome found;
  found.kind = kind;
  found.change = change;
  return found;
}

SaveOutcome Replaced(const NamePin& pin) {
  SaveOutcome replaced;
  replaced.flushed = FlushDirectory(pin);
  return replaced;
}

// The rewritten log in the run's temporary file, waiting to replace the log
// as it was loaded.
class PosixPendingLog : public PendingLog {
 public:
  PosixPendingLog(std::shared_ptr<const NamePin> pin, std::shared_ptr<TempSlot> temp,
                  const struct stat& loaded)
      : pin_(std::move(pin)), temp_(std::move(temp)), loaded_(loaded) {}

  Result<SaveOutcome> Replace() override {
    // An earlier attempt's rename took place although it answered an error.
    if (temp_->AlreadyAt(pin_->name())) return Replaced(*pin_);
    if (temp_->get() == nullptr) return Fail(std::string(kTemporaryGoneReason));
    Result<bool> still = temp_->get()->StillAtItsName();
    if (!still.ok()) return Fail(still.reason());
    if (!*still) return Fail(std::string(kTemporaryGoneReason));
    struct stat st;
    int fd = -1;
    Result<NameChange> opened = OpenLocked(*pin_, O_WRONLY, F_WRLCK, &fd, &st);
    Fd log(fd);
    if (!opened.ok()) return Fail(opened.reason());
    if (*opened != NameChange::kNone)
      return Saved(SaveOutcome::Kind::kNameChanged, *opened);
    // Nobody else holds the log, its name still leads to it, and it holds
    // what was loaded: replace it in one step.
    Result<bool> as_loaded = StillAsLoaded(log.get(), loaded_);
    if (!as_loaded.ok()) return Fail(as_loaded.reason());
    if (!*as_loaded) return Saved(SaveOutcome::Kind::kWrittenMeanwhile);
    if (Result<> renamed = temp_->Replace(pin_->name()); !renamed.ok())
      return Fail(renamed.reason());
    return Replaced(*pin_);
  }

 private:
  std::shared_ptr<const NamePin> pin_;
  std::shared_ptr<TempSlot> temp_;
  struct stat loaded_;
};

LoadOutcome Loaded(LoadOutcome::Kind kind, NameChange change = NameChange::kNone) {
  LoadOutcome found;
  found.kind = kind;
  found.change = change;
  return found;
}

// The pinned file open as `log` (`st`, its status now) rewritten to the
// run's temporary file `temp`, written out (not yet on the disk): whether
// there is anything to save.
Result<bool> WriteTemporary(int log, const struct stat& st, TempFile& temp,
                            const LogFiles::Rewrite& rewrite) {
  FdSource source(log, static_cast<size_t>(st.st_size));
  FdSink sink(temp.fd());
  const bool to_save = rewrite(source, sink);
  if (!source.state().ok()) return Fail(source.state().reason());
  if (Result<> written = sink.Flush(); !written.ok()) return Fail(written.reason());
  return to_save;
}

// The temporary file `temp` takes the owner and the permission bits of the
// log as loaded (`st`), and goes to disk.
Result<> SettleTemporary(const struct stat& st, TempFile& temp) {
  // Owner first (it can clear mode bits), then the log's permission bits.
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    if (fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
      // Not allowed for an ordinary user: the rewritten log is then ours.
    }
  }
  if (fchmod(temp.fd(), st.st_mode & 07777) != 0) return SystemFailure(errno);
  if (fsync(temp.fd()) != 0) return SystemFailure(errno);
  return {};
}

// One load attempt on the pinned file (PinnedLog::Prepare), writing to the
// run's temporary file `slot`.
Result<LoadOutcome> PreparePinned(const std::shared_ptr<const NamePin>& pin,
                                  const std::shared_ptr<TempSlot>& slot,
                                  const LogFiles::Rewrite& rewrite) {
  struct stat st;
  int fd = -1;
  Result<NameChange> opened = OpenLocked(*pin, O_RDONLY, F_RDLCK, &fd, &st);
  Fd log(fd);
  if (!opened.ok()) return Fail(opened.reason());
  if (*opened != NameChange::kNone)
    return Loaded(LoadOutcome::Kind::kNameChanged, *opened);
  posix_fadvise(log.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Result<TempFile*> temp = slot->Fresh(pin->dir(), pin->dir_path(), pin->name());
  if (!temp.ok()) return Fail(temp.reason());
  Result<bool> to_save = WriteTemporary(log.get(), st, **temp, rewrite);
  if (!to_save.ok()) return Fail(to_save.reason());
  if (!*to_save) return Loaded(LoadOutcome::Kind::kNothingToSave);
  // Read whole as it was: a writer that takes no lock may have added to it.
  Result<bool> as_loaded = StillAsLoaded(log.get(), st);
  if (!as_loaded.ok()) return Fail(as_loaded.reason());
  if (!*as_loaded) return Loaded(LoadOutcome::Kind::kWrittenMeanwhile);
  if (Result<> settled = SettleTemporary(st, **temp); !settled.ok())
    return Fail(settled.reason());
  LoadOutcome loaded = Loaded(LoadOutcome::Kind::kLoaded);
  loaded.pending = std::make_unique<PosixPendingLog>(pin, slot, st);
  return loaded;
}

class PosixPinnedLog : public PinnedLog {
 public:
  explicit PosixPinnedLog(std::shared_ptr<NamePin> pin) : pin_(std::move(pin)) {}
  PosixPinnedLog(const PosixPinnedLog&) = delete;
  PosixPinnedLog& operator=(const PosixPinnedLog&) = delete;

  const std::string& target() const override { return pin_->target(); }
  bool existed() const override { return pin_->existed(); }

  Result<> Create() override {
    // O_EXCL: made here and now, never a file or link already there; the
    // system applies the umask to 0666, as for the utility's own open.
    Fd fd(openat(pin_->dir(), pin_->name().c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) return SystemFailure(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return SystemFailure(errno);
    pin_->SetFile(st);
    return {};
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

  Result<NameChange> Check(LogIdentity* now) override {
    struct stat st;
    Result<NameChange> change = pin_->Check(&st);
    if (change.ok() && *change == NameChange::kNone) *now = IdentityOf(st);
    return change;
  }

  Result<LoadOutcome> Prepare(const LogFiles::Rewrite& rewrite) override {
    return PreparePinned(pin_, temp_, rewrite);
  }

  Result<ClaimOutcome> Claim(ClaimReport report) override {
    return ClaimBeside(*pin_, std::move(report));
  }

  Result<> RemoveTemporary() override { return temp_->RemoveKept(); }

 private:
  std::shared_ptr<NamePin> pin_;
  // Declared after the pin, whose held directory it needs: it goes first.
  std::shared_ptr<TempSlot> temp_ = std::make_shared<TempSlot>();
};

class PosixLogFiles : public LogFiles {
 public:
  Result<PinOutcome> Pin(const std::string& path) override {
    if (path.empty()) return SystemFailure(ENOENT);
    auto pin = std::make_shared<NamePin>();
    Result<PinOutcome> pinned = pin->Pin(path);
    if (pinned.ok() && pinned->kind == PinOutcome::Kind::kPinned)
      pinned->log = std::make_unique<PosixPinnedLog>(std::move(pin));
    return pinned;
  }
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<PosixLogFiles>(); }

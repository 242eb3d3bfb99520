#include "platform/posix/temp_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "base/temp_name.h"
#include "base/text_format.h"
#include "platform/platform_texts.h"
#include "platform/posix/fd.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/posix/system_fail.h"

namespace {

// How often a temporary file is made again when sweeps by other runs on the
// same log keep taking it before it is locked.
constexpr int kCreateAttempts = 8;

constexpr size_t kUniqueLength = 6;

bool IsPatternChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A new name of the rule for the log named `base`, hard to guess.
std::string NewTempName(const std::string& base) {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string name = TempNamePrefix(base, kUniqueLength, "");
  for (size_t i = 0; i < kUniqueLength; ++i) name += kChars[random() % 62];
  return name;
}

}  // namespace

namespace {

// Removes `name` in `dir` while it holds the file open as `fd`. False when
// that cannot be told or the removal fails: the file may still be there.
bool RemovedIfOurs(int fd, int dir, const std::string& name) {
  struct stat opened, named;
  if (fstat(fd, &opened) != 0) return false;
  if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return true;
  return unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace

int CreateLockedTemp(int dir, const std::string& base, std::string* name, int* left) {
  *left = -1;
  for (int attempt = 1; attempt <= kCreateAttempts; ++attempt) {
    *name = NewTempName(base);
    int fd = openat(dir, name->c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The lock marks it as a live run's own: a sweep leaves a locked file
    // alone. Refused (EAGAIN, EACCES) while another run's sweep looks at it.
    int error = 0;
    if (TryOfdLock(fd, F_WRLCK)) {
      struct stat opened, named;
      if (fstat(fd, &opened) == 0 &&
          fstatat(dir, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) return fd;
        close(fd);  // swept and the name reused: not ours to remove
        continue;
      }
      if (errno == ENOENT) {  // swept before the lock
        close(fd);
        continue;
      }
      error = errno;
    } else {
      error = errno;
    }
    // The file was made but cannot be kept (no lock, no status): it goes
    // again at once, unless the name holds something else by now. A lock
    // that another run's sweep kept from us is tried on a new file.
    if (!RemovedIfOurs(fd, dir, *name)) {
      *left = fd;
      errno = error;
      return -1;
    }
    close(fd);
    if (error == EAGAIN || error == EACCES) continue;
    errno = error;
    return -1;
  }
  errno = EAGAIN;
  return -1;
}

int CreateLockedTemp(int dir, const std::string& base, std::string* name) {
  int left = -1;
  int fd = CreateLockedTemp(dir, base, name, &left);
  if (left >= 0) {
    int error = errno;
    close(left);
    errno = error;
  }
  return fd;
}

void SweepLeftovers(int held, const std::string& base) {
  int listing = openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  const int dir_fd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (!IsTempName(entry->d_name, base, kUniqueLength, IsPatternChar, "")) continue;
    struct stat before;
    if (fstatat(dir_fd, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(before.st_mode) || before.st_nlink != 1) continue;
    Fd file(openat(dir_fd, entry->d_name,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) continue;
    struct stat opened;
    if (fstat(file.get(), &opened) != 0 || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino)
      continue;
    // A live owner holds a write lock: then this read lock is refused.
    if (!TryOfdLock(file.get(), F_RDLCK)) continue;
    RemoveIfStillNamedAt(file.get(), dir_fd, entry->d_name);
  }
  closedir(dir);
}

Result<std::unique_ptr<TempFile>> TempFile::Create(int dir, const std::string& directory,
                                                   const std::string& base) {
  interrupt_cleanup::SignalsHeld held;
  int left = -1;
  std::string name;
  int fd = CreateLockedTemp(dir, base, &name, &left);
  const int error = errno;
  if (fd < 0 && left < 0) return SystemFailure(error);
  std::unique_ptr<TempFile> temp(new TempFile(dir, name, directory, fd < 0 ? left : fd));
  if (fd < 0) temp->unusable_ = error;  // made, unusable, and not yet removed
  return temp;
}

TempFile::TempFile(int dir, const std::string& name, const std::string& directory, int fd)
    : dir_(dir),
      name_(name),
      path_(directory + (directory == "/" ? "" : "/") + name),
      fd_(fd),
      registered_(dir, name, fd) {}

TempFile::~TempFile() {
  if (fd_ < 0) return;
  registered_.Remove(1, false);
  close(fd_);
}

Result<bool> TempFile::StillAtItsName() const {
  struct stat opened, named;
  if (fstat(fd_, &opened) != 0) return SystemFailure(errno);
  if (fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return SystemFailure(errno);
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool TempFile::IsAt(const std::string& name) const {
  struct stat opened, named;
  return fstat(fd_, &opened) == 0 &&
         fstatat(dir_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

Result<> TempFile::Empty() {
  if (ftruncate(fd_, 0) != 0) return SystemFailure(errno);
  if (lseek(fd_, 0, SEEK_SET) != 0) return SystemFailure(errno);
  return {};
}

Result<> TempFile::RenameTo(const std::string& target) {
  const int error = registered_.Rename([this, &target] {
    if (renameat(dir_, name_.c_str(), dir_, target.c_str()) == 0) return 0;
    const int failed = errno;
    // A rename that answers an error may still have been done: what the
    // name now holds decides.
    return IsAt(target) ? 0 : failed;
  });
  if (error != 0) return SystemFailure(error);
  Forget();
  return {};
}

void TempFile::Forget() {
  close(fd_);  // lets go of our lock, which may now sit on the log
  fd_ = -1;
}

Result<> TempFile::Remove() {
  // Left there: an interrupt still tries; the next run's sweep takes it
  // once the lock goes with the descriptor.
  const int error = registered_.Remove(1, true);
  if (error != 0) return SystemFailure(error);  // still ours: tried again later
  Forget();
  return {};
}

Result<> TempSlot::RemoveKept() {
  if (!temp_) return {};
  Result<> removed = temp_->Remove();
  std::string path = temp_->path();
  if (!removed.ok()) temp_->Forget();  // left to the next run's sweep
  temp_.reset();
  if (removed.ok()) return removed;
  return Fail(FormatText(kTemporaryNotRemovedLine, {path, removed.reason()}));
}

Result<TempFile*> TempSlot::Fresh(int dir, const std::string& directory,
                                  const std::string& base) {
  if (temp_ && temp_->unusable() != 0) {
    // Made by an earlier attempt that could not keep it: it goes before
    // another is made, so that there is never more than one.
    if (Result<> removed = temp_->Remove(); !removed.ok()) return Fail(removed.reason());
    temp_.reset();
  }
  if (temp_) {
    Result<bool> still = temp_->StillAtItsName();
    if (!still.ok()) return Fail(still.reason());
    if (!*still) {
      temp_->Forget();  // moved or removed by someone else: not ours any more
      temp_.reset();
    }
  }
  if (temp_) {
    if (Result<> emptied = temp_->Empty(); !emptied.ok()) return Fail(emptied.reason());
    return temp_.get();
  }
  SweepLeftovers(dir, base);
  Result<std::unique_ptr<TempFile>> made = TempFile::Create(dir, directory, base);
  if (!made.ok()) return Fail(made.reason());
  temp_ = std::move(*made);
  if (int error = temp_->unusable()) return SystemFailure(error);
  return temp_.get();
}

Result<> TempSlot::Replace(const std::string& target) {
  Result<> renamed = temp_->RenameTo(target);
  if (renamed.ok()) temp_.reset();
  return renamed;
}

bool TempSlot::AlreadyAt(const std::string& target) {
  if (!temp_ || !temp_->IsAt(target)) return false;
  temp_->Forget();
  temp_.reset();
  return true;
}

// The log file on POSIX systems. Windows share modes do not exist here, so
// open-file-description locks stand in for them: the load holds a shared
// lock (refused while another process holds a write lock) while it reads the
// log and writes the new content to a temporary file next to it; the save
// takes an exclusive lock on the log (refused while anyone else holds any
// lock) and, holding it, renames the temporary file over the log. The locks
// are never waited for.
//
// A run holds an exclusive lock on its own temporary file for as long as
// the file exists, and an interrupt removes it (interrupt_cleanup). A
// temporary file of our naming pattern for the log that nobody holds a lock
// on is a leftover of a run that was killed outright; the next run on the
// same log removes it before it creates its own.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/log_files.h"
#include "platform/platform_error.h"
#include "platform/posix/fd.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/temp_name.h"

namespace {

// The reason shown when another process holds a lock that is in the way.
constexpr const char* kHeldReason = "held by another process";

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  std::string reason = strerror(error);
  throw PlatformError(what + " " + path + ": " + reason, reason);
}

// A lock refused because another process holds a conflicting one.
[[noreturn]] void FailHeld(const std::string& path, int error) {
  if (error != EAGAIN && error != EACCES) Fail("cannot lock", path, error);
  throw PlatformError(path + " is " + kHeldReason, kHeldReason);
}

// Takes an open-file-description lock on the whole file without waiting.
bool TryLock(int fd, short type) {
  struct flock lock = WholeFileLock(type);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Opens an existing regular file. O_NONBLOCK keeps a pipe that took the
// log's place from blocking the open; it does not affect regular files.
int OpenRegular(const std::string& path, int flags, struct stat* st) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Fail("cannot open", path, errno);
  if (fstat(fd, st) != 0) {
    int error = errno;
    close(fd);
    Fail("cannot examine", path, error);
  }
  if (!S_ISREG(st->st_mode)) {
    close(fd);
    throw PlatformError(path + " is not a regular file", "not a regular file");
  }
  return fd;
}

constexpr size_t kChunk = 1 << 20;

// Writes to the temporary file in large pieces. Full buffers are written by
// a second thread, so that the log is read and filtered while the previous
// piece goes to the file; a run of bytes large enough to be written as it
// stands is written directly, in order, once the thread is idle.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, const std::string& path) : fd_(fd), path_(path) {
    for (auto& buffer : buffers_) buffer.reset(new char[kChunk]);
    writer_ = std::thread([this] { WriterLoop(); });
  }
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  ~FdSink() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }

  void Append(const char* bytes, size_t count) override {
    if (count >= kChunk / 4) {
      Flush();
      int error = WriteAll(bytes, count);
      if (error != 0) Fail("cannot write", path_, error);
      StartWriteback();
      return;
    }
    if (used_ + count > kChunk) Submit();
    memcpy(buffers_[current_].get() + used_, bytes, count);
    used_ += count;
  }

  // Everything appended so far is in the file (not yet on the disk).
  void Flush() {
    Submit();
    WaitIdle();
  }

 private:
  // Hands the filled buffer to the writer thread and fills the other one.
  void Submit() {
    if (used_ == 0) return;
    WaitIdle();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = buffers_[current_].get();
      pending_size_ = used_;
    }
    changed_.notify_all();
    current_ ^= 1;
    used_ = 0;
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == nullptr; });
    if (error_ != 0) Fail("cannot write", path_, error_);
  }

  void WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
      if (stop_) return;
      const char* bytes = pending_;
      size_t count = pending_size_;
      bool failed = error_ != 0;
      lock.unlock();
      int error = failed ? 0 : WriteAll(bytes, count);
      if (error == 0) StartWriteback();
      lock.lock();
      if (error != 0) error_ = error;
      pending_ = nullptr;
      changed_.notify_all();
    }
  }

  // 0, or the error that stopped the writing.
  int WriteAll(const char* bytes, size_t count) {
    while (count > 0) {
      size_t piece = count < kChunk ? count : kChunk;
      ssize_t n = write(fd_, bytes, piece);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;
      bytes += n;
      count -= static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
    }
    return 0;
  }

  // Sends what has been written so far on its way to the disk while the rest
  // is still being produced, so that the final fsync has little left to do.
  // Best effort: the fsync makes sure.
  void StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
    if (written_ - started_ < kWritebackStep) return;
    sync_file_range(fd_, static_cast<off_t>(started_),
                    static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
    started_ = written_;
#endif
  }

  static constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

  int fd_;
  const std::string& path_;
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;
  size_t used_ = 0;
  // Used by one thread at a time: the writer thread, or this one while the
  // writer thread is idle.
  uint64_t written_ = 0;  // bytes written to the file so far
  uint64_t started_ = 0;  // of those, sent on their way to the disk

  std::mutex mutex_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;  // a buffer the writer thread is to write
  size_t pending_size_ = 0;
  int error_ = 0;
  bool stop_ = false;
  std::thread writer_;
};

// How often a temporary file is made again when sweeps by other runs on the
// same log keep taking it before it is locked.
constexpr int kCreateAttempts = 8;

// The temporary file next to the log: created under a unique name of our
// pattern, locked exclusively for as long as it exists, registered for
// removal by an interrupt, and removed when dropped unless it has taken the
// log's place.
class TempFile {
 public:
  // Creates the file for `target` (the log's resolved path) in `directory`,
  // the one that holds it.
  TempFile(const std::string& target, const std::string& directory) {
    size_t slash = target.rfind('/');
    const std::string pattern =
        target.substr(0, slash + 1) + TempNamePrefix(target.substr(slash + 1)) + "XXXXXX";
    interrupt_cleanup::SignalsHeld held;
    for (int attempt = 1;; ++attempt) {
      path_ = pattern;
      int fd = mkostemp(path_.data(), O_CLOEXEC);
      if (fd < 0) Fail("cannot create a file in", directory, errno);
      // The lock marks it as a live run's own: a sweep leaves a locked file
      // alone. Another run's sweep may have caught it in the moment before
      // the lock (and then holds it or has removed it): a new one is made.
      if (TryLock(fd, F_WRLCK) && StillNamed(fd, path_)) {
        fd_ = fd;
        break;
      }
      close(fd);
      if (attempt == kCreateAttempts) {
        Fail("cannot keep a file of its own in", directory, EAGAIN);
      }
    }
    slot_ = interrupt_cleanup::Register(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ < 0) return;
    interrupt_cleanup::SignalsHeld held;
    interrupt_cleanup::Busy(slot_);
    unlink(path_.c_str());
    interrupt_cleanup::Settle(slot_, false);
    close(fd_);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Renames the file to `target` in one step; afterwards it is the log.
  void RenameTo(const std::string& target) {
    int error = 0;
    {
      interrupt_cleanup::SignalsHeld held;
      interrupt_cleanup::Busy(slot_);
      if (rename(path_.c_str(), target.c_str()) != 0) error = errno;
      interrupt_cleanup::Settle(slot_, error != 0);
    }
    if (error != 0) Fail("cannot replace", target, error);
    close(fd_);  // lets go of our lock, which now sits on the log
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

bool IsPatternChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Removes the temporary files that runs killed outright left for the log
// `base` in `directory`: regular files, not links, with exactly our naming
// pattern, that no live run holds (a live run locks its own). Whatever cannot
// be judged safely stays; nothing here fails the attempt.
void SweepLeftovers(const std::string& directory, const std::string& base) {
  const size_t unique_length = 6;  // mkostemp's XXXXXX
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (!IsTempName(entry->d_name, base, unique_length, IsPatternChar, "")) continue;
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
    if (!TryLock(file.get(), F_RDLCK)) continue;
    struct stat now;
    if (fstatat(dir_fd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
      continue;
    unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

// Reads the log in pieces through one buffer, up to the size it had when it
// was opened; ending earlier is a failure.
class FdSource : public LogSource {
 public:
  FdSource(int fd, const std::string& path, size_t size)
      : fd_(fd), path_(path), left_(size), buffer_(new char[kChunk]) {}

  std::string_view Next() override {
    if (left_ == 0) return {};
    size_t want = left_ < kChunk ? left_ : kChunk;
    for (;;) {
      ssize_t n = read(fd_, buffer_.get(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("cannot read", path_, errno);
      }
      if (n == 0)
        throw PlatformError("cannot read the whole of " + path_,
                            "the file became shorter");
      left_ -= static_cast<size_t>(n);
      return std::string_view(buffer_.get(), static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  const std::string& path_;
  size_t left_;
  std::unique_ptr<char[]> buffer_;
};

// The rewritten log in its temporary file, waiting to replace the log.
class PosixPendingLog : public PendingLog {
 public:
  PosixPendingLog(std::unique_ptr<TempFile> temp, std::string target,
                  std::string directory)
      : temp_(std::move(temp)),
        target_(std::move(target)),
        directory_(std::move(directory)) {}

  void Replace() override {
    struct stat st;
    Fd log(OpenRegular(target_, O_WRONLY, &st));
    if (!TryLock(log.get(), F_WRLCK)) FailHeld(target_, errno);
    // Nobody else holds the log: replace it in one step.
    temp_->RenameTo(target_);
    temp_.reset();
    Fd dir(open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());  // best effort: some file systems refuse
  }

 private:
  std::unique_ptr<TempFile> temp_;
  std::string target_;
  std::string directory_;
};

class PosixLogFiles : public LogFiles {
 public:
  EntryKind Inspect(const std::string& path) override {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return EntryKind::kMissing;
    return S_ISREG(st.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
  }

  std::unique_ptr<PendingLog> Prepare(const std::string& path,
                                      const Rewrite& rewrite) override {
    // A symbolic link stays: the file it leads to is read and replaced.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr),
                                                    &free);
    if (!resolved) Fail("cannot resolve", path, errno);
    const std::string target(resolved.get());

    struct stat st;
    Fd log(OpenRegular(target, O_RDONLY, &st));
    if (!TryLock(log.get(), F_RDLCK)) FailHeld(target, errno);
    // The size again, now that nobody may write.
    if (fstat(log.get(), &st) != 0) Fail("cannot examine", target, errno);
    posix_fadvise(log.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    size_t slash = target.rfind('/');
    std::string directory = target.substr(0, slash == 0 ? 1 : slash);
    SweepLeftovers(directory, target.substr(slash + 1));
    auto temp = std::make_unique<TempFile>(target, directory);

    FdSource source(log.get(), target, static_cast<size_t>(st.st_size));
    {
      FdSink sink(temp->fd(), temp->path());
      if (!rewrite(source, sink)) return nullptr;
      sink.Flush();
    }
    // Owner first (it can clear mode bits), then the log's permission bits.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (fchown(temp->fd(), st.st_uid, st.st_gid) != 0) {
        // Not allowed for an ordinary user: the rewritten log is then ours.
      }
    }
    if (fchmod(temp->fd(), st.st_mode & 07777) != 0)
      Fail("cannot set mode of", temp->path(), errno);
    if (fsync(temp->fd()) != 0) Fail("cannot flush", temp->path(), errno);
    return std::make_unique<PosixPendingLog>(std::move(temp), target, directory);
  }

  std::optional<LogIdentity> Identify(const std::string& path) override {
    // stat() opens nothing, so no writer is kept out and no device is woken.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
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
};

}  // namespace

std::unique_ptr<LogFiles> NewLogFiles() { return std::make_unique<PosixLogFiles>(); }

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// The utility's log file as the log rewrite reaches it.
//
// Every operation takes the path exactly as the operator gave it (relative
// paths refer to the current directory; no wildcard matching). A failed load
// or save attempt throws PlatformError (or std::bad_alloc); the caller treats
// every failure alike, as a file that another process holds.

// Bytes of a loaded log, owned. The memory comes from the platform layer in
// one piece, not initialised, so that a large log is touched only once, by
// the read that fills it.
class LogBytes {
 public:
  LogBytes() = default;
  explicit LogBytes(size_t size);  // throws std::bad_alloc
  ~LogBytes();
  LogBytes(LogBytes&& other) noexcept { *this = std::move(other); }
  LogBytes& operator=(LogBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  LogBytes(const LogBytes&) = delete;
  LogBytes& operator=(const LogBytes&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Receives the new content of the log in pieces, in order. A failed write
// throws PlatformError.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const char* bytes, size_t count) = 0;
};

class LogFiles {
 public:
  enum class EntryKind {
    kMissing,      // nothing of that name (or it cannot be examined)
    kRegularFile,  // a regular file, directly or through symbolic links
    kOther,        // a directory, device, pipe, socket, ...
  };

  virtual ~LogFiles() = default;

  // What the path names. Never opens the entry.
  virtual EntryKind Inspect(const std::string& path) = 0;

  // One load attempt: the whole file, read while other processes may read it
  // but not write it (POSIX: a shared open-file-description lock; Windows:
  // FILE_SHARE_READ). Fails when another process writes or holds it
  // exclusively, when it is not a regular file, and when fewer bytes than its
  // size could be read. Never returns part of the file.
  virtual LogBytes Load(const std::string& path) = 0;

  // One save attempt: `produce` writes the new content into a temporary file
  // in the log's directory, which is flushed to disk and then replaces the
  // log in one step, only while no other process holds the log (POSIX: an
  // exclusive open-file-description lock on the log; Windows: the log opened
  // without sharing). A symbolic link stays in place and its target is
  // replaced; the log's permission bits are kept. On any failure the log is
  // left as it was and the temporary file is removed.
  virtual void Save(const std::string& path,
                    const std::function<void(ByteSink&)>& produce) = 0;
};

// The file system of this computer.
std::unique_ptr<LogFiles> NewLogFiles();

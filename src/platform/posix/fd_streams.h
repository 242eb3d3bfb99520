#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "platform/log_files.h"

// The log's bytes in and out through open descriptors: FdSource reads the
// log, FdSink writes the new content to the temporary file. Each keeps its
// first failure (the system's reason) and does nothing more after it; its
// owner asks for it at the end.

// Writes to the temporary file in large pieces. Full buffers are written by
// a second thread, so that the log is read and filtered while the previous
// piece goes to the file; a run of bytes large enough to be written as it
// stands is written directly, in order, once the thread is idle.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd);
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  ~FdSink() override;

  void Append(const char* bytes, size_t count) override;

  // Everything appended so far is in the file (not yet on the disk); or the
  // first failure since the sink was made (also a second thread that could
  // not be started).
  Result<> Flush();

 private:
  static constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

  void WriteHeld();
  void Submit();
  void WaitIdle();
  void WriterLoop();
  int WriteAll(const char* bytes, size_t count);
  void StartWriteback();

  int fd_;
  Result<> state_;  // the first failure, once there is one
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

// Reads the log in pieces through one buffer, up to the size it had when it
// was opened; ending earlier is a failure.
class FdSource : public LogSource {
 public:
  FdSource(int fd, size_t size);

  std::string_view Next() override;

  // Done, or the failure that ended the pieces early.
  const Result<>& state() const { return state_; }

 private:
  int fd_;
  Result<> state_;
  size_t left_;
  std::unique_ptr<char[]> buffer_;
};

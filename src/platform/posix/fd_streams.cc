#include "platform/posix/fd_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <system_error>

#include "platform/posix/posix_texts.h"
#include "platform/posix/system_fail.h"
#include "platform/posix/write_fully.h"

namespace {
// The size of each piece read or written.
constexpr size_t kChunk = size_t{1} << 20;
}  // namespace

FdSink::FdSink(int fd) : fd_(fd) {
  for (auto& buffer : buffers_) buffer.reset(new char[kChunk]);
  try {
    writer_ = std::thread([this] { WriterLoop(); });
  } catch (const std::system_error& e) {  // no thread to be had: nothing is written
    state_ = Fail(e.what());
  }
}

FdSink::~FdSink() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void FdSink::Append(const char* bytes, size_t count) {
  if (!state_.ok()) return;
  if (count >= kChunk / 4) {
    WriteHeld();
    if (!state_.ok()) return;
    if (int error = WriteAll(bytes, count)) {
      state_ = SystemFailure(error);
      return;
    }
    StartWriteback();
    return;
  }
  if (used_ + count > kChunk) Submit();
  memcpy(buffers_[current_].get() + used_, bytes, count);
  used_ += count;
}

Result<> FdSink::Flush() {
  WriteHeld();
  return state_;
}

// Writes what the buffers hold and waits for the writer thread to finish.
void FdSink::WriteHeld() {
  Submit();
  WaitIdle();
}

// Hands the filled buffer to the writer thread and fills the other one.
// After a failure the buffer is only emptied.
void FdSink::Submit() {
  if (used_ == 0) return;
  WaitIdle();
  if (!state_.ok()) {
    used_ = 0;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = buffers_[current_].get();
    pending_size_ = used_;
  }
  changed_.notify_all();
  current_ ^= 1;
  used_ = 0;
}

void FdSink::WaitIdle() {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  if (error_ != 0 && state_.ok()) state_ = SystemFailure(error_);
}

void FdSink::WriterLoop() {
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
int FdSink::WriteAll(const char* bytes, size_t count) {
  int error = WriteFully(fd_, std::string_view(bytes, count));
  if (error == 0) written_ += count;
  return error;
}

// Sends what has been written so far on its way to the disk while the rest
// is still being produced, so that the final fsync has little left to do.
// Best effort: the fsync makes sure.
void FdSink::StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
  if (written_ - started_ < kWritebackStep) return;
  sync_file_range(fd_, static_cast<off_t>(started_),
                  static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
  started_ = written_;
#endif
}

FdSource::FdSource(int fd, size_t size)
    : fd_(fd), left_(size), buffer_(new char[kChunk]) {}

std::string_view FdSource::Next() {
  if (left_ == 0 || !state_.ok()) return {};
  size_t want = left_ < kChunk ? left_ : kChunk;
  for (;;) {
    ssize_t n = read(fd_, buffer_.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      state_ = SystemFailure(errno);
      return {};
    }
    if (n == 0) {
      state_ = Fail(std::string(kBecameShorterReason));
      return {};
    }
    left_ -= static_cast<size_t>(n);
    return std::string_view(buffer_.get(), static_cast<size_t>(n));
  }
}

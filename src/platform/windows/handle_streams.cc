#include "platform/windows/handle_streams.h"

#include <cstring>

#include "base/text_format.h"
#include "platform/windows/log_file_basics.h"
#include "platform/windows/windows_texts.h"
#include "platform/windows/write_fully.h"

namespace {

// The size of each buffer.
constexpr size_t kChunk = 1 << 20;

}  // namespace

HandleSink::HandleSink(HANDLE h) : h_(h), buffer_(new char[kChunk]) {}

void HandleSink::Append(const char* bytes, size_t count) {
  if (!state_.ok()) return;
  if (count >= kChunk / 4) {
    WriteAll(buffer_.get(), used_);
    used_ = 0;
    WriteAll(bytes, count);
    return;
  }
  if (used_ + count > kChunk) {
    WriteAll(buffer_.get(), used_);
    used_ = 0;
  }
  std::memcpy(buffer_.get() + used_, bytes, count);
  used_ += count;
}

Result<> HandleSink::Flush() {
  WriteAll(buffer_.get(), used_);
  used_ = 0;
  return state_;
}

// Nothing after the first failure.
void HandleSink::WriteAll(const char* bytes, size_t count) {
  if (!state_.ok()) return;
  if (!WriteFully(h_, std::string_view(bytes, count))) state_ = LastErrorFailure();
}

HandleSource::HandleSource(HANDLE h, const std::string& path, uint64_t size)
    : h_(h), path_(path), left_(size), buffer_(new char[kChunk]) {}

std::string_view HandleSource::Next() {
  if (left_ == 0 || !state_.ok()) return {};
  DWORD want = left_ < kChunk ? static_cast<DWORD>(left_) : static_cast<DWORD>(kChunk);
  DWORD got = 0;
  if (!ReadFile(h_, buffer_.get(), want, &got, nullptr)) {
    state_ = LastErrorFailure();
    return {};
  }
  if (got == 0) {
    state_ = Fail(FormatText(kNotReadWholeReason, {path_}));
    return {};
  }
  left_ -= got;
  return std::string_view(buffer_.get(), got);
}

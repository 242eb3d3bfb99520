#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/log_files.h"

// The log's bytes in and out through open handles: HandleSource reads the
// log, HandleSink writes the new content to the temporary file. Each keeps
// its first failure (the system's reason) and does nothing more after it;
// its owner asks for it at the end.

// Writes in large pieces through one buffer.
class HandleSink : public ByteSink {
 public:
  explicit HandleSink(HANDLE h);

  void Append(const char* bytes, size_t count) override;

  // Everything appended so far is in the file (not yet on the disk); or the
  // first failure since the sink was made.
  Result<> Flush();

 private:
  void WriteAll(const char* bytes, size_t count);

  HANDLE h_;
  Result<> state_;  // the first failure, once there is one
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// Reads the log in pieces through one buffer, up to the size it had when it
// was opened; ending earlier is a failure.
class HandleSource : public LogSource {
 public:
  // `path` names the log in a reason, and must outlive the source.
  HandleSource(HANDLE h, const std::string& path, uint64_t size);

  std::string_view Next() override;

  // Done, or the failure that ended the pieces early.
  const Result<>& state() const { return state_; }

 private:
  HANDLE h_;
  const std::string& path_;
  Result<> state_;
  uint64_t left_;
  std::unique_ptr<char[]> buffer_;
};

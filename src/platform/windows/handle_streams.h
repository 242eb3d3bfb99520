#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log_files.h"

// The log's bytes in and out through open handles: HandleSource reads the
// log, HandleSink writes the new content to the temporary file. `path` names
// the file in failures and must outlive the stream. Failures throw
// PlatformError.

// Writes in large pieces through one buffer.
class HandleSink : public ByteSink {
 public:
  HandleSink(HANDLE h, const std::string& path);

  void Append(const char* bytes, size_t count) override;

  // Everything appended so far is in the file (not yet on the disk).
  void Flush();

 private:
  void WriteAll(const char* bytes, size_t count);

  HANDLE h_;
  const std::string& path_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// Reads the log in pieces through one buffer, up to the size it had when it
// was opened; ending earlier is a failure.
class HandleSource : public LogSource {
 public:
  HandleSource(HANDLE h, const std::string& path, uint64_t size);

  std::string_view Next() override;

 private:
  HANDLE h_;
  const std::string& path_;
  uint64_t left_;
  std::unique_ptr<char[]> buffer_;
};

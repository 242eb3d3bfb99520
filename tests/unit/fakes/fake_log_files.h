#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/log_files.h"
#include "platform/platform_error.h"

// Log files in memory. Loads and saves fail while their failure counters are
// above zero (-1: always), the way a file held by another process does.
class FakeLogFiles : public LogFiles {
 public:
  EntryKind Inspect(const std::string& path) override {
    ++inspections;
    if (files.count(path)) return EntryKind::kRegularFile;
    if (others.count(path)) return EntryKind::kOther;
    return EntryKind::kMissing;
  }

  LogBytes Load(const std::string& path) override {
    ++load_attempts;
    if (load_failures != 0) {
      if (load_failures > 0) --load_failures;
      throw PlatformError("held by another process");
    }
    const std::string& content = files.at(path);
    LogBytes bytes(content.size());
    content.copy(bytes.data(), content.size());
    return bytes;
  }

  void Save(const std::string& path,
            const std::function<void(ByteSink&)>& produce) override {
    ++save_attempts;
    if (save_failures != 0) {
      if (save_failures > 0) --save_failures;
      throw PlatformError("held by another process");
    }
    std::string out;
    struct Sink : ByteSink {
      std::string* out;
      void Append(const char* bytes, size_t count) override { out->append(bytes, count); }
    } sink;
    sink.out = &out;
    produce(sink);
    files[path] = out;
  }

  std::map<std::string, std::string> files;
  std::set<std::string> others;  // directories, devices, ...
  int load_failures = 0;
  int save_failures = 0;
  int inspections = 0;
  int load_attempts = 0;
  int save_attempts = 0;
};

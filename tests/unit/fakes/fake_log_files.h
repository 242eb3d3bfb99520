#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/log_files.h"
#include "platform/platform_error.h"

// Log files in memory. Loads and saves fail while their failure counters are
// above zero (-1: always), the way a file held by another process does. A
// load hands the log out in pieces of `piece_size` bytes; `read_failures`
// makes loads fail after the first piece, the way a read error would. The
// temporary files that exist at any time are counted.
class FakeLogFiles : public LogFiles {
 public:
  EntryKind Inspect(const std::string& path) override {
    ++inspections;
    if (files.count(path)) return EntryKind::kRegularFile;
    if (others.count(path)) return EntryKind::kOther;
    return EntryKind::kMissing;
  }

  std::unique_ptr<PendingLog> Prepare(const std::string& path,
                                      const Rewrite& rewrite) override {
    ++load_attempts;
    if (Fails(load_failures)) throw PlatformError("held by another process");
    struct Source : LogSource {
      std::string_view rest;
      size_t piece_size;
      bool fail_after_first;
      bool gave_one = false;
      std::string_view Next() override {
        if (gave_one && fail_after_first) throw PlatformError("read error");
        std::string_view piece = rest.substr(0, std::min(piece_size, rest.size()));
        rest.remove_prefix(piece.size());
        gave_one = true;
        return piece;
      }
    } source;
    source.rest = files.at(path);
    source.piece_size = piece_size;
    source.fail_after_first = Fails(read_failures);
    auto pending = std::make_unique<Pending>(*this, path);  // the temporary file
    struct Sink : ByteSink {
      std::string* out;
      void Append(const char* bytes, size_t count) override { out->append(bytes, count); }
    } sink;
    sink.out = &pending->content;
    if (!rewrite(source, sink)) return nullptr;
    return pending;
  }

  // The identity of a file: its size and its version, which a test bumps to
  // say "written again, same size".
  std::optional<LogIdentity> Identify(const std::string& path) override {
    ++identifications;
    auto file = files.find(path);
    if (file == files.end() || unidentifiable.count(path)) return std::nullopt;
    LogIdentity identity;
    identity.file = std::hash<std::string>()(path);
    identity.size = file->second.size();
    identity.modified_seconds = versions[path];
    return identity;
  }

  std::map<std::string, std::string> files;
  std::map<std::string, int64_t> versions;
  std::set<std::string> unidentifiable;  // files whose identity cannot be taken
  int identifications = 0;
  std::set<std::string> others;  // directories, devices, ...
  size_t piece_size = 5;
  int load_failures = 0;
  int read_failures = 0;
  int save_failures = 0;
  int inspections = 0;
  int load_attempts = 0;
  int save_attempts = 0;
  int temp_files = 0;  // temporary files that exist now

 private:
  static bool Fails(int& failures) {
    if (failures == 0) return false;
    if (failures > 0) --failures;
    return true;
  }

  struct Pending : PendingLog {
    Pending(FakeLogFiles& files, std::string path) : files(files), path(std::move(path)) {
      ++files.temp_files;
    }
    ~Pending() override {
      if (!replaced) --files.temp_files;
    }
    void Replace() override {
      ++files.save_attempts;
      if (Fails(files.save_failures)) throw PlatformError("held by another process");
      files.files[path] = content;
      replaced = true;
      --files.temp_files;
    }
    FakeLogFiles& files;
    std::string path;
    std::string content;
    bool replaced = false;
  };
};

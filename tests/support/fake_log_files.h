#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_files.h"
#include "platform/pinned_log.h"
#include "support/fake_claims.h"

// Log files in memory. Loads and saves fail while their failure counters are
// above zero (-1: always), the way a file held by another process does. A
// load hands the log out in pieces of `piece_size` bytes; `read_failures`
// makes loads fail after the first piece, the way a read error would (the
// source keeps the failure and gives nothing more). The temporary files that
// exist at any time are counted.
//
// Each file has a number, as an inode: writing `files[path]` keeps it,
// Replace() gives the name a new file. `links` maps a name to the name it
// leads to. A pin follows the links and notes them and the file's number;
// `before_replace` runs in a save right before the pinned check, as another
// process could act there.
class FakeLogFiles : public LogFiles {
 public:
  // One load attempt on the file `path` (a pin's last name).
  Result<LoadOutcome> Prepare(const std::string& path, const Rewrite& rewrite) {
    ++load_attempts;
    if (Fails(load_failures)) return Fail("held by another process");
    struct Source : LogSource {
      std::string_view rest;
      size_t piece_size;
      bool fail_after_first;
      bool gave_one = false;
      Result<> state;
      std::string_view Next() override {
        if (!state.ok()) return {};
        if (gave_one && fail_after_first) {
          state = Fail("read error");
          return {};
        }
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
    const bool to_save = rewrite(source, sink);
    if (!source.state.ok()) return Fail(source.state.reason());
    LoadOutcome loaded;
    if (!to_save) {
      loaded.kind = LoadOutcome::Kind::kNothingToSave;
      return loaded;
    }
    loaded.pending = std::move(pending);
    return loaded;
  }

  // The identity of a file: its size and its version, which a test bumps to
  // say "written again, same size".
  std::optional<LogIdentity> Identify(const std::string& path) {
    ++identifications;
    auto file = files.find(path);
    if (file == files.end() || unidentifiable.count(path)) return std::nullopt;
    LogIdentity identity;
    identity.file = NumberOf(path);
    identity.size = file->second.size();
    identity.modified_seconds = versions[path];
    return identity;
  }

  Result<PinOutcome> Pin(const std::string& path) override {
    ++pins;
    if (auto failure = pin_failures.find(path); failure != pin_failures.end())
      return Fail(failure->second);
    PinOutcome attempt;
    auto pin = std::make_unique<Pinned>(*this);
    pin->way = Way(path);
    const std::string& last = pin->way.back();
    if (others.count(last)) {
      attempt.kind = PinOutcome::Kind::kNotAFile;
      return attempt;
    }
    pin->was_there = files.count(last) > 0;
    if (pin->was_there) pin->number = NumberOf(last);
    attempt.kind = PinOutcome::Kind::kPinned;
    attempt.log = std::move(pin);
    return attempt;
  }

  // Gives `path` a new file with `content`, as a rename over it does.
  void Replace(const std::string& path, const std::string& content) {
    files[path] = content;
    numbers[path] = ++last_number;
  }

  std::map<std::string, std::string> files;
  std::map<std::string, uint64_t> numbers;  // each name's file number
  std::map<std::string, std::string> links;
  std::map<std::string, std::string> pin_failures;  // name -> reason
  std::set<std::string> create_failures;            // names Create() cannot make
  std::function<void()> before_replace;
  int pins = 0;
  std::map<std::string, int64_t> versions;
  std::set<std::string> unidentifiable;  // files whose identity cannot be taken
  int identifications = 0;
  std::set<std::string> others;  // directories, devices, ...
  size_t piece_size = 5;
  int load_failures = 0;
  int read_failures = 0;
  int save_failures = 0;
  // Saves that find the log written since it was loaded, and what was added
  // to it each time.
  int written_meanwhile = 0;
  int check_failures = 0;  // looks at a pin's name that fail (as on EIO)
  std::string appended;
  Result<> replace_flushed;  // the step after a save that worked
  Result<> removal_failure;  // what the end of the rewrite says of its temp file
  int load_attempts = 0;
  int save_attempts = 0;
  int temp_files = 0;  // temporary files that exist now
  uint64_t last_number = 0;
  FakeClaims claims;  // the claims the pins make

 private:
  uint64_t NumberOf(const std::string& path) {
    auto [number, added] = numbers.try_emplace(path, last_number + 1);
    if (added) ++last_number;
    return number->second;
  }

  // The names from `path` on, each link followed.
  std::vector<std::string> Way(std::string path) const {
    std::vector<std::string> way{path};
    for (auto link = links.find(path); link != links.end() && way.size() < 40;
         link = links.find(path)) {
      path = link->second;
      way.push_back(path);
    }
    return way;
  }

  struct Pinned : PinnedLog {
    explicit Pinned(FakeLogFiles& files) : files(files) {}
    void RemoveIfEmpty() override {
      LogIdentity now;
      Result<NameChange> change = Check(&now);
      if (change.ok() && *change == NameChange::kNone && now.size == 0)
        files.files.erase(way.back());
    }
    const std::string& target() const override { return way.back(); }
    bool existed() const override { return was_there; }
    Result<> Create() override {
      if (files.create_failures.count(way.back()) || files.files.count(way.back()))
        return Fail("File exists");
      files.Replace(way.back(), "");
      number = files.numbers[way.back()];
      made = true;
      return {};
    }
    Result<NameChange> Check(LogIdentity* now) override {
      if (Fails(files.check_failures)) return Fail("Input/output error");
      std::vector<std::string> now_way = files.Way(way.front());
      for (size_t i = 0; i + 1 < way.size(); ++i) {
        if (i + 1 >= now_way.size() || now_way[i + 1] != way[i + 1])
          return files.files.count(way[i]) || files.links.count(way[i])
                     ? NameChange::kLeadsElsewhere
                     : NameChange::kGone;
      }
      if (now_way.size() != way.size()) return NameChange::kLeadsElsewhere;
      const std::string& last = way.back();
      if (!files.files.count(last)) return NameChange::kGone;
      if (files.NumberOf(last) != number) return NameChange::kReplaced;
      std::optional<LogIdentity> identity = files.Identify(last);
      if (!identity) return NameChange::kReplaced;  // cannot tell it is the same
      *now = *identity;
      return NameChange::kNone;
    }
    Result<LoadOutcome> Prepare(const Rewrite& rewrite) override {
      LogIdentity now;
      Result<NameChange> change = Check(&now);
      if (!change.ok()) return Fail(change.reason());
      if (*change != NameChange::kNone) {
        LoadOutcome changed;
        changed.kind = LoadOutcome::Kind::kNameChanged;
        changed.change = *change;
        return changed;
      }
      Result<LoadOutcome> loaded = files.Prepare(way.back(), rewrite);
      if (loaded.ok() && loaded->pending)
        static_cast<Pending&>(*loaded->pending).pin = this;
      return loaded;
    }
    Result<ClaimOutcome> Claim(ClaimReport /*report*/) override {
      return files.claims.Claim(target());
    }
    Result<> RemoveTemporary() override { return files.removal_failure; }
    FakeLogFiles& files;
    std::vector<std::string> way;
    bool was_there = false;
    bool made = false;
    uint64_t number = 0;
  };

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
    Result<SaveOutcome> Replace() override {
      ++files.save_attempts;
      if (Fails(files.save_failures)) return Fail("held by another process");
      SaveOutcome saved;
      if (Fails(files.written_meanwhile)) {
        files.files[path] += files.appended;  // what another process added
        saved.kind = SaveOutcome::Kind::kWrittenMeanwhile;
        return saved;
      }
      if (files.before_replace) files.before_replace();
      LogIdentity now;
      if (pin) {
        Result<NameChange> change = pin->Check(&now);
        if (!change.ok()) return Fail(change.reason());
        if (*change != NameChange::kNone) {
          saved.kind = SaveOutcome::Kind::kNameChanged;
          saved.change = *change;
          return saved;
        }
      }
      files.Replace(path, content);  // renamed over it: another file
      replaced = true;
      --files.temp_files;
      saved.flushed = files.replace_flushed;
      return saved;
    }
    FakeLogFiles& files;
    std::string path;
    std::string content;
    bool replaced = false;
    Pinned* pin = nullptr;  // the pin it was prepared through, if any
  };
};

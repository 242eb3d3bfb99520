#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/checked_copy.h"

// Checked copies in memory: each copy records its bytes while it lives, so a
// test can see what the utility would read and when the copies went.
class FakeCheckedCopies : public CheckedCopies {
 public:
  Result<std::unique_ptr<CheckedCopy>> Make(const std::string& bytes) override {
    calls.push_back("make");
    if (fail_at == made) {
      ++made;
      return Fail("No space left on device");
    }
    return std::unique_ptr<CheckedCopy>(std::make_unique<Copy>(*this, made++, bytes));
  }

  void RemoveLeftovers() override { calls.push_back("remove leftovers"); }

  // The bytes of the copy at `path`, while it lives; "(gone)" otherwise.
  std::string Read(const std::string& path) const {
    for (const auto& [p, bytes] : live) {
      if (p == path) return bytes;
    }
    return "(gone)";
  }

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::string>> live;  // path, bytes
  int made = 0;
  int fail_at = -1;  // the copy (counted from 0) whose making fails

 private:
  class Copy : public CheckedCopy {
   public:
    Copy(FakeCheckedCopies& owner, int number, const std::string& bytes)
        : owner_(owner), path_("copy-" + std::to_string(number)), fd_(100 + number) {
      owner_.live.emplace_back(path_, bytes);
    }
    ~Copy() override {
      owner_.calls.push_back("drop " + path_);
      for (auto it = owner_.live.begin(); it != owner_.live.end(); ++it) {
        if (it->first == path_) {
          owner_.live.erase(it);
          break;
        }
      }
    }
    const std::string& path() const override { return path_; }
    int inherited_fd() const override { return fd_; }

   private:
    FakeCheckedCopies& owner_;
    std::string path_;
    int fd_;
  };
};

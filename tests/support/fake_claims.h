#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/log_claim.h"

// Claims in memory, keyed by the pinned log's target, which the pins of
// FakeLogFiles make. A path in `held_by` is held by another run (0: a run the system
// cannot name); a path in `failures` cannot be claimed, for that reason. Claims this run
// holds are in `held`; `released` runs as one is let go.
class FakeClaims {
 public:
  Result<ClaimOutcome> Claim(const std::string& path) {
    attempts.push_back(path);
    ClaimOutcome outcome;
    if (auto other = held_by.find(path); other != held_by.end()) {
      outcome.kind = ClaimOutcome::Kind::kHeld;
      outcome.holder = other->second;
    } else if (auto failure = failures.find(path); failure != failures.end()) {
      return Fail(failure->second);
    } else {
      outcome.kind = ClaimOutcome::Kind::kClaimed;
      outcome.claim = std::make_unique<Held>(*this, path);
    }
    return outcome;
  }

  std::map<std::string, unsigned long> held_by;
  std::map<std::string, std::string> failures;
  std::set<std::string> held;
  std::vector<std::string> attempts;
  std::vector<unsigned long> holders;  // noted by AddHolder
  std::function<void(const std::string&)> released;

 private:
  struct Held : LogClaim {
    Held(FakeClaims& claims, std::string path) : claims(claims), path(std::move(path)) {
      claims.held.insert(this->path);
    }
    ~Held() override {
      claims.held.erase(path);
      if (claims.released) claims.released(path);
    }
    NativeHandle inherited() const override { return 0; }
    void AddHolder(unsigned long pid) override { claims.holders.push_back(pid); }
    FakeClaims& claims;
    std::string path;
  };
};

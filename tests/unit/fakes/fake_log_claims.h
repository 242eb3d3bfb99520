#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/log_claim.h"

// Claims in memory. A path in `held_by` is held by another run (0: a run
// the system cannot name); a path in `failures` cannot be claimed, for that
// reason. Claims this run holds are in `held`; `released` runs as one is let
// go.
class FakeLogClaims : public LogClaims {
 public:
  ClaimAttempt Claim(const std::string& path) override {
    attempts.push_back(path);
    ClaimAttempt attempt;
    if (auto other = held_by.find(path); other != held_by.end()) {
      attempt.kind = ClaimAttempt::Kind::kHeld;
      attempt.holder = other->second;
    } else if (auto failure = failures.find(path); failure != failures.end()) {
      attempt.kind = ClaimAttempt::Kind::kFailed;
      attempt.reason = failure->second;
    } else {
      attempt.kind = ClaimAttempt::Kind::kClaimed;
      attempt.claim = std::make_unique<Held>(*this, path);
    }
    return attempt;
  }

  std::map<std::string, unsigned long> held_by;
  std::map<std::string, std::string> failures;
  std::set<std::string> held;
  std::vector<std::string> attempts;
  std::function<void(const std::string&)> released;

 private:
  struct Held : LogClaim {
    Held(FakeLogClaims& claims, std::string path)
        : claims(claims), path(std::move(path)) {
      claims.held.insert(this->path);
    }
    ~Held() override {
      claims.held.erase(path);
      if (claims.released) claims.released(path);
    }
    FakeLogClaims& claims;
    std::string path;
  };
};

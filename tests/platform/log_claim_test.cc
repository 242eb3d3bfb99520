// Claims on the real file system of this system, between this process and a
// second one (tests/tools/lock_holder claiming as a run does): one claim per
// log however its path is written, none in the way of another log, nothing
// left behind when a claim is let go, and a killed holder's claim taken over.

#include "platform/log_claim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files_and_holders.h"

namespace {

// The claim file of the log `name` in its directory.
std::string ClaimName(const std::string& name) {
  return "." + name + ".fgac-expimp-claim";
}

class LogClaimTest : public testing::Test {
 protected:
  ClaimAttempt Claim(const fs::path& path) { return claims_->Claim(path.string()); }

  // The log x.log in a directory of its own; with `exists`, already there.
  fs::path Log(bool exists) {
    fs::create_directories(scratch_.path() / "logs");
    fs::path log = scratch_.path() / "logs" / "x.log";
    if (exists) WriteAll(log, "old\r\n");
    return log;
  }

  ScratchDir scratch_;
  std::unique_ptr<LogClaims> claims_ = NewLogClaims();
};

TEST_F(LogClaimTest, OneLogIsOneClaimHoweverItsPathIsWritten) {
  for (bool exists : {true, false}) {
    fs::path log = Log(exists);
    std::vector<std::pair<std::string, fs::path>> ways = {
        {"as held", log},
        {"through ..", log.parent_path() / ".." / "logs" / "x.log"},
        {"through .", log.parent_path() / "." / "x.log"},
    };
#ifdef _WIN32
    // The file system ignores letter case; so does the claim.
    ways.push_back({"in capitals", log.parent_path() / "X.LOG"});
#else
    fs::create_directory_symlink(log.parent_path(), scratch_.path() / "linked-dir");
    fs::create_symlink(log, scratch_.path() / "link.log");
    fs::create_symlink("logs/x.log", scratch_.path() / "relative-link.log");
    ways.push_back(
        {"through a linked directory", scratch_.path() / "linked-dir" / "x.log"});
    ways.push_back({"through a link to it", scratch_.path() / "link.log"});
    ways.push_back({"through a relative link", scratch_.path() / "relative-link.log"});
#endif
    Holder holder("claim", log, scratch_.path());
    ASSERT_TRUE(holder.holding());
    for (const auto& [label, path] : ways) {
      ClaimAttempt attempt = Claim(path);
      EXPECT_EQ(attempt.kind, ClaimAttempt::Kind::kHeld) << label << " " << exists;
      EXPECT_EQ(attempt.holder, holder.pid()) << label;
      EXPECT_EQ(attempt.claim, nullptr) << label;
    }
    holder.Release();
    // Now free: claimed, and let go without a trace.
    ClaimAttempt attempt = Claim(log.parent_path() / ".." / "logs" / "x.log");
    ASSERT_EQ(attempt.kind, ClaimAttempt::Kind::kClaimed) << attempt.reason;
    EXPECT_TRUE(fs::exists(log.parent_path() / ClaimName("x.log")));
    attempt.claim.reset();
    EXPECT_EQ(Names(log.parent_path()),
              exists ? std::vector<std::string>{"x.log"} : std::vector<std::string>{});
    fs::remove_all(scratch_.path() / "logs");
#ifndef _WIN32
    for (const char* link : {"linked-dir", "link.log", "relative-link.log"})
      fs::remove(scratch_.path() / link);
#endif
  }
}

#ifndef _WIN32
TEST_F(LogClaimTest, ALinkToALogYetToBeWrittenIsClaimedAsItsTarget) {
  fs::path log = Log(false);
  fs::create_symlink(log, scratch_.path() / "dangling.log");
  Holder holder("claim", scratch_.path() / "dangling.log", scratch_.path());
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{ClaimName("x.log")});
  EXPECT_EQ(Claim(log).kind, ClaimAttempt::Kind::kHeld);
}
#endif

TEST_F(LogClaimTest, OtherLogsAreNotInTheWay) {
  fs::path log = Log(true);
  Holder holder("claim", log, scratch_.path());
  ASSERT_TRUE(holder.holding());
  for (const char* other : {"y.log", "x.log.old", "x"}) {
    ClaimAttempt attempt = Claim(log.parent_path() / other);
    EXPECT_EQ(attempt.kind, ClaimAttempt::Kind::kClaimed) << other << attempt.reason;
  }
}

TEST_F(LogClaimTest, AKilledHoldersClaimIsTakenOver) {
  fs::path log = Log(true);
  Holder holder("claim", log, scratch_.path());
  ASSERT_TRUE(holder.holding());
  ASSERT_EQ(Claim(log).kind, ClaimAttempt::Kind::kHeld);
  holder.Kill();
  // Windows removes the file with the process; on POSIX it stays until the
  // next claim takes it over. Either way the log is free again.
  ClaimAttempt attempt;
  for (int i = 0; i < 500; ++i) {  // wine closes a killed process's files late
    attempt = Claim(log);
    if (attempt.kind != ClaimAttempt::Kind::kHeld) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(attempt.kind, ClaimAttempt::Kind::kClaimed) << attempt.reason;
  attempt.claim.reset();
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"});
}

TEST_F(LogClaimTest, ALeftoverClaimFileIsTakenOverAndRemoved) {
  fs::path log = Log(true);
  WriteAll(log.parent_path() / ClaimName("x.log"), "4242424242");
  ClaimAttempt attempt = Claim(log);
  ASSERT_EQ(attempt.kind, ClaimAttempt::Kind::kClaimed) << attempt.reason;
  attempt.claim.reset();
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"});
}

TEST_F(LogClaimTest, NoClaimWhereNoLogCanBe) {
  fs::path missing = scratch_.path() / "no such dir" / "x.log";
  ClaimAttempt attempt = Claim(missing);
  EXPECT_EQ(attempt.kind, ClaimAttempt::Kind::kFailed);
  EXPECT_NE(attempt.reason, "");
  EXPECT_EQ(attempt.claim, nullptr);
  EXPECT_FALSE(fs::exists(scratch_.path() / "no such dir"));
}

}  // namespace

// Claims on the real file system of this system, between this process and a
// second one (tests/tools/lock_holder claiming as a run does): one claim per
// log however its path is written, none in the way of another log, nothing
// left behind when a claim is let go, and a killed holder's claim taken over.

#include "platform/log_claim.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files_and_holders.h"
#include "platform/log_files.h"
#include "platform/pinned_log.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// Claims the log `path` names as a run does: pinned first, then claimed in
// the held directory. A pin that fails is a failed claim with its reason.
Result<ClaimOutcome> ClaimPath(const std::string& path) {
  Result<PinOutcome> pinned = NewLogFiles()->Pin(path);
  if (!pinned.ok()) return Fail(pinned.reason());
  if (pinned->kind == PinOutcome::Kind::kNoDirectory)
    return Fail("no directory " + pinned->missing_directory);
  if (pinned->kind != PinOutcome::Kind::kPinned) return Fail("not a file");
  return pinned->log->Claim({});
}

// Whether a claim came to `kind` (a failed claim came to none: its reason).
testing::AssertionResult Came(const Result<ClaimOutcome>& attempt,
                              ClaimOutcome::Kind kind) {
  if (!attempt.ok()) return testing::AssertionFailure() << "failed: " << attempt.reason();
  if (attempt->kind != kind)
    return testing::AssertionFailure()
           << "came to kind " << static_cast<int>(attempt->kind);
  return testing::AssertionSuccess();
}

// The claim file of the log `name` in its directory.
std::string ClaimName(const std::string& name) {
  return "." + name + ".fgac-expimp-claim";
}

class LogClaimTest : public testing::Test {
 protected:
  Result<ClaimOutcome> Claim(const fs::path& path) { return ClaimPath(path.string()); }

  // The log x.log in a directory of its own; with `exists`, already there.
  fs::path Log(bool exists) {
    fs::create_directories(scratch_.path() / "logs");
    fs::path log = scratch_.path() / "logs" / "x.log";
    if (exists) WriteAll(log, "old\r\n");
    return log;
  }

  ScratchDir scratch_;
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
    // A link to a log yet to be written is refused (LogPinTest).
    if (exists) {
      ways.push_back({"through a link to it", scratch_.path() / "link.log"});
      ways.push_back({"through a relative link", scratch_.path() / "relative-link.log"});
    }
#endif
    Holder holder("claim", log, scratch_.path());
    ASSERT_TRUE(holder.holding());
    for (const auto& [label, path] : ways) {
      Result<ClaimOutcome> attempt = Claim(path);
      ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kHeld)) << label << " " << exists;
      EXPECT_EQ(attempt->holder, holder.pid()) << label;
      EXPECT_EQ(attempt->claim, nullptr) << label;
    }
    holder.Release();
    // Now free: claimed, and let go without a trace.
    Result<ClaimOutcome> attempt = Claim(log.parent_path() / ".." / "logs" / "x.log");
    ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed));
    EXPECT_TRUE(fs::exists(log.parent_path() / ClaimName("x.log")));
    attempt->claim.reset();
    EXPECT_EQ(Names(log.parent_path()),
              exists ? std::vector<std::string>{"x.log"} : std::vector<std::string>{});
    fs::remove_all(scratch_.path() / "logs");
#ifndef _WIN32
    for (const char* link : {"linked-dir", "link.log", "relative-link.log"})
      fs::remove(scratch_.path() / link);
#endif
  }
}

// Whether this runs under wine, which is not Windows in every respect.
bool UnderWine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The claim is made in the directory the pin holds, wherever that directory
// has gone since it was pinned: not by the path it had then (which may now
// lead nowhere, or to another directory of the same name). On Windows the
// pin keeps the held directory itself from being renamed, but not the one
// it is in.
TEST_F(LogClaimTest, TheClaimFollowsTheHeldDirectoryWhereverItWasMoved) {
  struct Case {
    const char* label;
    fs::path from, to;  // under the scratch directory
    fs::path moved;     // where the held directory is then
  };
  std::vector<Case> cases = {
      {"the directory it is in renamed", "outer", "outer.moved", "outer.moved/logs"},
#ifndef _WIN32
      {"the directory itself renamed", "outer/logs", "outer/logs.moved",
       "outer/logs.moved"},
#endif
  };
  for (const Case& c : cases) {
    for (bool exists : {true, false}) {
      const fs::path root = scratch_.path();
      fs::create_directories(root / "outer" / "logs");
      if (exists) WriteAll(root / "outer" / "logs" / "x.log", "old\r\n");
      Result<PinOutcome> pinned =
          NewLogFiles()->Pin((root / "outer" / "logs" / "x.log").string());
      ASSERT_TRUE(pinned.ok() && pinned->kind == PinOutcome::Kind::kPinned)
          << c.label << pinned.reason();
      fs::rename(root / c.from, root / c.to);
      // Another directory where the held one was: no claim goes there.
      fs::create_directories(root / "outer" / "logs");
      Result<ClaimOutcome> attempt = pinned->log->Claim({});
      ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed))
          << c.label << " " << exists;
      EXPECT_TRUE(fs::exists(root / c.moved / ClaimName("x.log"))) << c.label << exists;
      EXPECT_EQ(Names(root / "outer" / "logs"), std::vector<std::string>{})
          << c.label << " " << exists;
      // The same claim as a run naming the log where it is now finds.
      EXPECT_TRUE(Came(Claim(root / c.moved / "x.log"), ClaimOutcome::Kind::kHeld))
          << c.label << " " << exists;
      attempt->claim.reset();
      if (UnderWine()) {
        // Wine removes a file marked for deletion on close by the path it
        // had when it was opened, which the move changed.
        std::printf(
            "SKIPPED (the claim file's removal after the move): wine removes it "
            "by its path when it was opened\n");
        fs::remove(root / c.moved / ClaimName("x.log"));
      }
      EXPECT_EQ(Names(root / c.moved),
                exists ? std::vector<std::string>{"x.log"} : std::vector<std::string>{})
          << c.label << " " << exists;
      pinned->log.reset();
      fs::remove_all(root / "outer");
      fs::remove_all(root / "outer.moved");
    }
  }
}

#ifndef _WIN32
TEST_F(LogClaimTest, ALinkToALogYetToBeWrittenClaimsNothing) {
  fs::path log = Log(false);
  fs::create_symlink(log, scratch_.path() / "dangling.log");
  EXPECT_FALSE(Claim(scratch_.path() / "dangling.log").ok());
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{});
}
#endif

TEST_F(LogClaimTest, OtherLogsAreNotInTheWay) {
  fs::path log = Log(true);
  Holder holder("claim", log, scratch_.path());
  ASSERT_TRUE(holder.holding());
  for (const char* other : {"y.log", "x.log.old", "x"}) {
    Result<ClaimOutcome> attempt = Claim(log.parent_path() / other);
    EXPECT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed)) << other;
  }
}

TEST_F(LogClaimTest, AKilledHoldersClaimIsTakenOver) {
  fs::path log = Log(true);
  Holder holder("claim", log, scratch_.path());
  ASSERT_TRUE(holder.holding());
  ASSERT_TRUE(Came(Claim(log), ClaimOutcome::Kind::kHeld));
  holder.Kill();
  // Windows removes the file with the process; on POSIX it stays until the
  // next claim takes it over. Either way the log is free again.
  Result<ClaimOutcome> attempt = Fail("not tried");
  for (int i = 0; i < 500; ++i) {  // wine closes a killed process's files late
    attempt = Claim(log);
    if (!Came(attempt, ClaimOutcome::Kind::kHeld)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed));
  attempt->claim.reset();
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"});
}

TEST_F(LogClaimTest, ALeftoverClaimFileIsTakenOverAndRemoved) {
  fs::path log = Log(true);
  WriteAll(log.parent_path() / ClaimName("x.log"), "4242424242");
  Result<ClaimOutcome> attempt = Claim(log);
  ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed));
  attempt->claim.reset();
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"});
}

// How many names the file `path` has. (The C runtime's stat on Windows
// always says 1.)
uint64_t LinkCount(const fs::path& path) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path.string().c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return known ? info.nNumberOfLinks : 0;
#else
  return fs::hard_link_count(path);
#endif
}

// A claim file with a second name (a hard link to a file elsewhere, as
// another user may plant next to a shared log) is never written through:
// nobody holds it, so it is replaced, and the file the other name leads to
// keeps its content, mode and name.
TEST_F(LogClaimTest, AClaimFileWithASecondNameIsNeverWrittenThrough) {
  const fs::path outside = scratch_.path() / "outside";
  WriteAll(outside, "private key\n");
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  fs::path log = Log(true);
  const fs::path claim = log.parent_path() / ClaimName("x.log");
  fs::create_hard_link(outside, claim);
  ASSERT_EQ(LinkCount(outside), 2u);
  Result<ClaimOutcome> attempt = Claim(log);
  ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed));
  EXPECT_EQ(ReadAll(outside), "private key\n");
  EXPECT_EQ(LinkCount(outside), 1u);
  EXPECT_TRUE(fs::exists(claim));
  attempt->claim.reset();
  EXPECT_EQ(ReadAll(outside), "private key\n");
  EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"});
}

#ifdef _WIN32
// The host's path of `path` under wine; empty elsewhere.
std::string HostPath(const fs::path& path) {
  using ToHost = char*(__cdecl*)(const wchar_t*);
  auto to_host = reinterpret_cast<ToHost>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  char* host = to_host ? to_host(path.wstring().c_str()) : nullptr;
  if (!host) return "";
  std::string text = host;
  HeapFree(GetProcessHeap(), 0, host);
  return text;
}

// Starts the host's program /bin/NAME with `args` (no blanks in them) under
// wine, which starts a host program as it starts its own (but gives no
// handle to wait on, nor its exit status: the caller waits for its effect).
void StartOnHost(const std::string& name, const std::vector<std::string>& args) {
  std::string command = name;
  for (const std::string& arg : args) command += " " + arg;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(("Z:\\bin\\" + name).c_str(), command.data(), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << command << ": " << GetLastError();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Whether `done` comes true within 10 s.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The volume and index of the file `path` leads to; 0 when there is none.
std::pair<DWORD, uint64_t> FileIndex(const fs::path& path) {
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!known) return {0, 0};
  return {info.dwVolumeSerialNumber,
          (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Whether the name `link` leads to the file `target` (made for the look
// where it does not exist, and removed again), which has one name.
bool LeadsTo(const fs::path& link, const fs::path& target) {
  const bool made = !fs::exists(target);
  if (made) WriteAll(target, "");
  const bool same = FileIndex(target).second != 0 &&
                    FileIndex(target) == FileIndex(link) && LinkCount(target) == 1;
  if (made) fs::remove(target);
  return same;
}

// Makes `link` a symbolic link to `target`, which need not exist: under wine
// one of its host's (wine makes none of its own), on Windows the system's
// own. False where it cannot be made.
bool MakeSymbolicLink(const fs::path& target, const fs::path& link) {
  if (UnderWine()) {
    StartOnHost("ln", {"-s", HostPath(target), HostPath(link)});
    return Eventually([&] { return LeadsTo(link, target); });
  }
  constexpr DWORD kUnprivileged = 0x2;  // where the system lets anyone make links
  return CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                             kUnprivileged) &&
         (GetFileAttributesW(link.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes the symbolic link `link` to `target` when it goes out of scope.
class SymbolicLinkRemoval {
 public:
  SymbolicLinkRemoval(fs::path link, fs::path target)
      : link_(std::move(link)), target_(std::move(target)) {}
  ~SymbolicLinkRemoval() {
    if (!UnderWine()) {
      DeleteFileW(link_.wstring().c_str());
      return;
    }
    StartOnHost("rm", {"-f", HostPath(link_)});
    EXPECT_TRUE(Eventually([this] { return !LeadsTo(link_, target_); })) << link_;
  }

 private:
  fs::path link_, target_;
};

// A symbolic link at the claim file's name (as another user may plant next
// to a shared log) is never written, emptied or removed through. Windows
// opens the link itself, which goes, and the claim is made anew; where the
// system follows the link whatever the open asks (wine, with its host's
// links), the claim fails naming the file the link leads to, and leaves
// the link and that file as they were.
TEST_F(LogClaimTest, ALinkAtTheClaimFilesNameIsNeverWrittenThrough) {
  for (bool leads_to_a_file : {true, false}) {
    const char* label =
        leads_to_a_file ? "a link to a file elsewhere" : "a dangling link";
    const fs::path outside = scratch_.path() / "outside";
    if (leads_to_a_file) WriteAll(outside, "private key\n");
    fs::path log = Log(true);
    const fs::path claim = log.parent_path() / ClaimName("x.log");
    if (!MakeSymbolicLink(outside, claim)) {
      ASSERT_FALSE(UnderWine()) << "cannot make a link on wine's host";
      GTEST_SKIP() << "this user may not make symbolic links here";
    }
    std::optional<SymbolicLinkRemoval> removal(std::in_place, claim, outside);
    Result<ClaimOutcome> attempt = Claim(log);
    if (leads_to_a_file) {
      EXPECT_EQ(ReadAll(outside), "private key\n") << label;
    } else {
      EXPECT_FALSE(fs::exists(outside)) << label;
    }
    if (UnderWine()) {
      EXPECT_FALSE(attempt.ok()) << label;
      if (attempt.ok()) attempt->claim.reset();
      EXPECT_EQ(attempt.reason(), "claim file " + claim.string() +
                                      " is not one this program made (a link to " +
                                      outside.string() + ") and cannot be replaced")
          << label;
      EXPECT_TRUE(LeadsTo(claim, outside)) << label;
    } else {
      ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed)) << label;
      EXPECT_EQ(
          GetFileAttributesW(claim.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
          << label;
      attempt->claim.reset();
      if (leads_to_a_file) {
        EXPECT_EQ(ReadAll(outside), "private key\n") << label;
      }
    }
    removal.reset();
    EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"}) << label;
    fs::remove_all(log.parent_path());
    fs::remove(outside);
  }
}
#endif

#ifndef _WIN32
// A second name given to a live run's claim file does not let a run start
// beside it: the lock is judged first, without writing, and the log stays
// claimed; the holder's file is left as it is.
TEST_F(LogClaimTest, ASecondNameForALiveClaimKeepsTheLogClaimed) {
  fs::path log = Log(true);
  const fs::path claim = log.parent_path() / ClaimName("x.log");
  Holder holder("claim", log, scratch_.path());
  ASSERT_TRUE(holder.holding());
  const std::string held = ReadAll(claim);
  fs::create_hard_link(claim, scratch_.path() / "second-name");
  Result<ClaimOutcome> attempt = Claim(log);
  ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kHeld));
  EXPECT_EQ(attempt->holder, holder.pid());
  EXPECT_EQ(ReadAll(claim), held);
  EXPECT_EQ(LinkCount(claim), 2u);
}
#endif

#ifndef _WIN32
// Sets the process's umask for its lifetime.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The user name of `uid`, as a refusal names it.
std::string UserOf(uid_t uid) {
  struct passwd* entry = getpwuid(uid);
  return entry ? "user " + std::string(entry->pw_name) : "user id " + std::to_string(uid);
}

// Whether `st` is a claim file as a run makes it: a regular file of ours,
// owner-only.
void ExpectOwnClaimFile(const struct stat& st, const std::string& label) {
  EXPECT_TRUE(S_ISREG(st.st_mode)) << label;
  EXPECT_EQ(st.st_mode & 07777, 0600u) << label;
  EXPECT_EQ(st.st_uid, geteuid()) << label;
}

TEST_F(LogClaimTest, TheClaimFileIsOwnerOnlyWhateverTheUmask) {
  fs::path log = Log(false);
  for (mode_t mask : {022, 0, 0277, 0777}) {
    Umask set(mask);
    char label[16];
    std::snprintf(label, sizeof label, "umask %04o", static_cast<unsigned>(mask));
    Result<ClaimOutcome> attempt = Claim(log);
    ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed)) << label;
    ExpectOwnClaimFile(StatOf(log.parent_path() / ClaimName("x.log")), label);
  }
}

// A claim file this program would not have made may be held by anyone who
// can open it (a read lock is enough to keep a write lock off): it is not
// honoured but replaced, without following a link and without touching
// anything but the name.
TEST_F(LogClaimTest, AClaimFileThisProgramDidNotMakeIsReplacedWhoeverHoldsIt) {
  const fs::path outside = scratch_.path() / "outside";
  WriteAll(outside, "keep\n");
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string label;
    std::function<void(const fs::path& claim)> make;
    bool held;  // by another process's read lock
  };
  auto file = [](mode_t mode) {
    return [mode](const fs::path& claim) {
      WriteAll(claim, "4242424242");
      chmod(claim.c_str(), mode);
    };
  };
  std::vector<Case> cases = {
      {"mode 0644 (an earlier version's)", file(0644), true},
      {"mode 0640", file(0640), true},
      {"mode 0700", file(0700), true},
      {"mode 0400", file(0400), true},
      {"a link to a file elsewhere",
       [&outside](const fs::path& claim) { fs::create_symlink(outside, claim); }, false},
      {"a link leading nowhere",
       [](const fs::path& claim) { fs::create_symlink("nowhere", claim); }, false},
      {"a FIFO", [](const fs::path& claim) { mkfifo(claim.c_str(), 0600); }, false},
  };
  if (geteuid() == 0) {
    cases.push_back({"another owner (nobody), mode 0600",
                     [](const fs::path& claim) {
                       WriteAll(claim, "4242424242");
                       chmod(claim.c_str(), 0600);
                       EXPECT_EQ(chown(claim.c_str(), 65534, 65534), 0);
                     },
                     true});
  } else {
    std::printf("SKIPPED (the case of another owner): only root can give a file away\n");
  }
  for (const Case& c : cases) {
    fs::path log = Log(true);
    const fs::path claim = log.parent_path() / ClaimName("x.log");
    c.make(claim);
    const struct stat before = StatOf(claim);
    std::unique_ptr<Holder> holder;
    if (c.held) {
      holder = std::make_unique<Holder>("shared", claim, scratch_.path());
      ASSERT_TRUE(holder->holding()) << c.label;
    }
    Result<ClaimOutcome> attempt = Claim(log);
    ASSERT_TRUE(Came(attempt, ClaimOutcome::Kind::kClaimed)) << c.label;
    const struct stat now = StatOf(claim);
    ExpectOwnClaimFile(now, c.label);
    EXPECT_NE(now.st_ino, before.st_ino) << c.label;
    attempt->claim.reset();
    EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"}) << c.label;
    EXPECT_EQ(ReadAll(outside), "keep\n") << c.label;
    EXPECT_EQ(StatOf(outside).st_mode & 07777, 0600u) << c.label;
    holder.reset();
    fs::remove_all(log.parent_path());
  }
}

TEST_F(LogClaimTest, ADirectoryInTheClaimFilesPlaceIsLeftAndRefused) {
  fs::path log = Log(true);
  const fs::path claim = log.parent_path() / ClaimName("x.log");
  fs::create_directory(claim);
  Result<ClaimOutcome> attempt = Claim(log);
  EXPECT_FALSE(attempt.ok());
  EXPECT_EQ(
      attempt.reason().rfind("claim file " + claim.string() +
                                 " is not one this program made (a directory, owner " +
                                 UserOf(geteuid()) + ", mode 0",
                             0),
      0u)
      << attempt.reason();
  EXPECT_TRUE(fs::is_directory(claim));
  EXPECT_EQ(Names(log.parent_path()),
            (std::vector<std::string>{ClaimName("x.log"), "x.log"}));
}

// A run that may not replace a claim file of another user's (here in a
// sticky directory, as a user other than the file's) is refused, naming the
// file's owner, and leaves it as it is. Run as nobody in a child process.
TEST_F(LogClaimTest, AClaimFileThatMayNotBeReplacedRefusesNamingItsOwner) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can make a file of another user's and act as a third";
  }
  const fs::path dir = scratch_.path() / "shared";
  fs::create_directory(dir);
  chmod(scratch_.path().c_str(), 0755);
  chmod(dir.c_str(), 01777);
  const fs::path log = dir / "x.log";
  const fs::path claim = dir / ClaimName("x.log");
  WriteAll(claim, "4242424242");
  chmod(claim.c_str(), 0644);
  ASSERT_EQ(chown(claim.c_str(), 1, 1), 0);
  const struct stat before = StatOf(claim);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string line = "cannot act as nobody";
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
      Result<ClaimOutcome> attempt = ClaimPath(log.string());
      line =
          std::string(attempt.ok() ? "made or held" : "failed") + "|" + attempt.reason();
    }
    (void)!write(report[1], line.data(), line.size());
    _exit(0);
  }
  close(report[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, n);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(line, "failed|claim file " + claim.string() +
                      " is not one this program made (owner " + UserOf(1) +
                      ", mode 0644) and cannot be replaced: Operation not permitted");
  const struct stat after = StatOf(claim);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 1u);
  EXPECT_EQ(Names(dir), std::vector<std::string>{ClaimName("x.log")});
}
#endif

// A process that claims a log as a run does (lock_holder claim) until its
// release file appears.
class ClaimingProcess {
 public:
  ClaimingProcess(const fs::path& log, const fs::path& ready, const fs::path& release) {
    ToolProcess started = StartTool({ToolPath("lock_holder"), "claim", log.string(),
                                     ready.string(), release.string()});
#ifdef _WIN32
    process_ = started.handle;
#else
    pid_ = started.pid;
#endif
  }
  ClaimingProcess(const ClaimingProcess&) = delete;
  ClaimingProcess& operator=(const ClaimingProcess&) = delete;
  ~ClaimingProcess() { Wait(); }

  // The exit status once it has ended (2: no claim), -1 while it runs.
  int Ended() {
    if (status_ >= 0) return status_;
#ifdef _WIN32
    DWORD code = 0;
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process_, &code)) {
      status_ = static_cast<int>(code);
      CloseHandle(process_);
      process_ = nullptr;
    }
#else
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
#endif
    return status_;
  }

  // Waits for its end (after its release).
  void Wait() {
#ifdef _WIN32
    if (process_) WaitForSingleObject(process_, 30000);
#else
    if (pid_ > 0 && status_ < 0) waitpid(pid_, nullptr, 0);
#endif
    Ended();
    status_ = status_ < 0 ? 128 : status_;
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  int status_ = -1;
};

// Several runs that find the same leftover claim file at once (POSIX: of
// another making, which each swaps out for a claim file of this program's;
// Windows: a file that survived its run): exactly one of them ends up
// holding the log, and nothing but the log is left once it lets go.
TEST_F(LogClaimTest, RunsReplacingTheSameLeftoverAtOnceLeaveOneHolder) {
  constexpr int kRuns = 6;
  for (int round = 0; round < 5; ++round) {
    fs::path log = Log(true);
    const fs::path claim = log.parent_path() / ClaimName("x.log");
    WriteAll(claim, "4242424242");
#ifndef _WIN32
    chmod(claim.c_str(), 0644);
#endif
    std::vector<std::unique_ptr<ClaimingProcess>> runs;
    std::vector<fs::path> ready, release;
    for (int k = 0; k < kRuns; ++k) {
      ready.push_back(scratch_.path() / ("ready" + std::to_string(k)));
      release.push_back(scratch_.path() / ("release" + std::to_string(k)));
      runs.push_back(
          std::make_unique<ClaimingProcess>(log, ready.back(), release.back()));
    }
    // Each either holds the claim (its ready file) or has given up.
    for (int i = 0; i < 3000; ++i) {
      int settled = 0;
      for (int k = 0; k < kRuns; ++k)
        if (runs[k]->Ended() >= 0 || fs::exists(ready[k])) ++settled;
      if (settled == kRuns) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int holding = 0;
    for (int k = 0; k < kRuns; ++k) {
      if (runs[k]->Ended() < 0 && fs::exists(ready[k])) {
        ++holding;
      } else {
        EXPECT_EQ(runs[k]->Ended(), 2) << "round " << round << " run " << k;
      }
    }
    EXPECT_EQ(holding, 1) << "round " << round;
#ifndef _WIN32
    ExpectOwnClaimFile(StatOf(claim), "round " + std::to_string(round));
#endif
    for (int k = 0; k < kRuns; ++k) {
      WriteAll(release[k], "");
      runs[k]->Wait();
      fs::remove(ready[k]);
      fs::remove(release[k]);
    }
    // Wine closes an ended process's files a moment late.
    for (int i = 0; i < 500 && Names(log.parent_path()).size() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Names(log.parent_path()), std::vector<std::string>{"x.log"})
        << "round " << round;
    fs::remove_all(log.parent_path());
  }
}

TEST_F(LogClaimTest, NoClaimWhereNoLogCanBe) {
  fs::path missing = scratch_.path() / "no such dir" / "x.log";
  Result<ClaimOutcome> attempt = Claim(missing);
  EXPECT_FALSE(attempt.ok());
  EXPECT_NE(attempt.reason(), "");
  EXPECT_FALSE(fs::exists(scratch_.path() / "no such dir"));
}

}  // namespace

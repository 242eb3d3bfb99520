// The log rewrite as unattended runs meet it, on the real file layer of this
// system with a second process holding the log: short holds ridden out
// silently, long ones reaching the question with their cause, keep-trying
// that costs no CPU to speak of, leftovers of killed runs swept, and a
// killed run's own temporary file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files_and_holders.h"
#include "logfix/logfix_texts.h"
#include "logfix/rewrite_log.h"
#include "platform/clock.h"
#include "platform/log_files.h"
#include "support/scripted_console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const std::string kLog =
    "Export: Release 9.2.0.1.0\r\n"
    "EXP-00091: Exporting questionable statistics.\r\n"
    "Export terminated successfully with warnings.\r\n";
const std::string kRewritten =
    "Export: Release 9.2.0.1.0\r\n"
    "Export terminated successfully without warnings.\r\n";

// CPU time (user and system) this process has used so far.
double OwnCpuSeconds() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
#endif
}

// A name of the pattern this system gives its temporary files for `log`,
// with `unique` in place of the random part.
std::string TempName(const std::string& log, const std::string& unique) {
#ifdef _WIN32
  return "." + log + ".fgac-expimp-tmp-" + unique + ".tmp";
#else
  return "." + log + ".fgac-expimp-tmp-" + unique;
#endif
}

#ifdef _WIN32
const std::string kUnique = "0123abcd4567EF89";  // 16 hex digits
const std::string kOtherUnique = "0123abcd4567ef8a";
const std::string kBadUnique = "0123abcd4567ef8g";  // not a hex digit
const std::string kDirUnique = "0123abcd4567ef8e";
// Names that other programs, or this one before, could have given.
const std::vector<std::string> kForeign = {
    ".export.log.fgac-0123abcd4567ef89.tmp",
    ".export.log.fgac-00001a2b0123abcd4567ef89.tmp",
    ".export.log.fgac-expimp-tmp-0123abcd4567ef89",
    ".export.log.fgac-expimp-tmp-0123abcd4567ef89.bak",
};
#else
const std::string kUnique = "Ab12Cd";  // six letters and digits
const std::string kOtherUnique = "Held01";
const std::string kBadUnique = "Ab_2Cd";
const std::string kDirUnique = "Ab12Ce";
// Names that other programs, or this one before, could have given.
const std::vector<std::string> kForeign = {
    ".export.log.fgac-Ab12Cd",
    ".export.log.fgac-expimp-Ab12Cd",
    ".export.log.fgac-expimp-tmp-Ab12Cd.tmp",
};
#endif

// Whether `name` has exactly the form of a temporary file of export.log.
bool IsTempName(const std::string& name) {
#ifdef _WIN32
  static const std::regex form(R"(\.export\.log\.fgac-expimp-tmp-[0-9a-f]{16}\.tmp)");
#else
  static const std::regex form(R"(\.export\.log\.fgac-expimp-tmp-[A-Za-z0-9]{6})");
#endif
  return std::regex_match(name, form);
}

std::vector<std::string> TempFiles(const fs::path& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : Names(dir))
    if (IsTempName(name)) temps.push_back(name);
  return temps;
}

class UnattendedTest : public testing::Test {
 protected:
  void SetUp() override { log_ = dir_.path() / "export.log"; }

  std::string Rewrite(ScriptedConsole& console) {
    return RewriteLog(*files_, console, *clock_, "EXP", log_.string()).reason();
  }
  std::string Cause(const std::string& reason) const {
    return "cannot rewrite log file " + log_.string() + ": " + reason;
  }
  std::string GivenUp() const {
    return "given up: log file " + log_.string() + " was left as the utility wrote it";
  }

  ScratchDir dir_;
  fs::path log_;
  std::unique_ptr<LogFiles> files_ = NewLogFiles();
  std::unique_ptr<Clock> clock_ = NewClock();
};

TEST_F(UnattendedTest, ShortHoldIsRiddenOutLongHoldReachesTheOperator) {
  struct Case {
    const char* name;
    const char* mode;      // exclusive: the load is held; shared: the save
    int release_after_ms;  // -1: only after the reply
    bool asked;
  } cases[] = {
      {"load held for half a second", "exclusive", 500, false},
      {"save held for half a second", "shared", 500, false},
      {"load held beyond the grace", "exclusive", -1, true},
      {"save held beyond the grace", "shared", -1, true},
  };
  for (const Case& c : cases) {
    WriteAll(log_, kLog);
    Holder holder(c.mode, log_, dir_.path());
    ASSERT_TRUE(holder.holding()) << c.name;
    ScriptedConsole console({"N"});
    std::thread release;
    if (c.release_after_ms >= 0) {
      release = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.release_after_ms));
        holder.Release();
      });
    }
    auto started = std::chrono::steady_clock::now();
    console.before_read = [&] {
      // The question comes only once the grace period is over.
      EXPECT_GE(std::chrono::steady_clock::now() - started,
                std::chrono::milliseconds(1900))
          << c.name;
    };
    EXPECT_EQ(Rewrite(console), "") << c.name;
    if (release.joinable()) release.join();
    holder.Release();
    fs::remove(dir_.path() / "holder.ready");
    fs::remove(dir_.path() / "holder.release");
    if (c.asked) {
      EXPECT_EQ(console.output, kRetryPrompt) << c.name;
      EXPECT_EQ(console.error_lines,
                (std::vector<std::string>{Cause("held by another process"), GivenUp()}))
          << c.name;
      EXPECT_EQ(ReadAll(log_), kLog) << c.name;
    } else {
      EXPECT_EQ(console.output, "") << c.name;
      EXPECT_TRUE(console.error_lines.empty()) << c.name;
      EXPECT_EQ(ReadAll(log_), kRewritten) << c.name;
    }
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"}) << c.name;
  }
}

TEST_F(UnattendedTest, KeepTryingCostsNextToNoCpuAndEndsSoonAfterRelease) {
  WriteAll(log_, kLog);
  Holder holder("exclusive", log_, dir_.path());
  ASSERT_TRUE(holder.holding());
  ScriptedConsole console({"T"});
  double cpu_before = 0;
  std::chrono::steady_clock::time_point released;
  std::thread release;
  console.before_read = [&] {
    release = std::thread([&] {
      cpu_before = OwnCpuSeconds();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      double used = OwnCpuSeconds() - cpu_before;
      // Generous for a loaded machine; a busy loop would use about 3 s.
      EXPECT_LT(used, 0.3) << "CPU seconds used in 3 s of keep-trying";
      released = std::chrono::steady_clock::now();
      holder.Release();
    });
  };
  EXPECT_EQ(Rewrite(console), "");
  auto finished = std::chrono::steady_clock::now();
  release.join();
  EXPECT_LT(finished - released, std::chrono::seconds(5));
  EXPECT_EQ(ReadAll(log_), kRewritten);
  // One cause line for the question; none for the silent attempts.
  EXPECT_EQ(console.error_lines,
            std::vector<std::string>{Cause("held by another process")});
}

TEST_F(UnattendedTest, SweepTakesOnlyUnheldLeftoversOfThisLog) {
  WriteAll(log_, kLog);
  const fs::path dir = dir_.path();
  WriteAll(dir / TempName("export.log", kUnique), "leftover");  // removed
  const fs::path held = dir / TempName("export.log", kOtherUnique);
  WriteAll(held, "a live run's");
  std::vector<std::string> stay = {
      TempName("export.log", kUnique.substr(1)),  // one character short
      TempName("export.log", kUnique + "0"),      // one too many
      TempName("export.log", kBadUnique),         // not of the pattern's alphabet
      TempName("other.log", kUnique),             // another log's
      TempName("export.log", kUnique).substr(1),  // not hidden
      ".export.log.fgac-backup",                  // the user's own
      ".export.log.fgac-expimp-claim",            // a live run's claim on the log
  };
  stay.insert(stay.end(), kForeign.begin(), kForeign.end());
  for (const std::string& name : stay) WriteAll(dir / name, "x");
  fs::create_directory(dir / TempName("export.log", kDirUnique));
  {
    Holder holder("exclusive", held, dir);  // holds it the way its owner does
    ASSERT_TRUE(holder.holding());
    ScriptedConsole console;
    EXPECT_EQ(Rewrite(console), "");
    EXPECT_EQ(console.output, "");
  }
  fs::remove(dir / "holder.ready");
  fs::remove(dir / "holder.release");
  EXPECT_EQ(ReadAll(log_), kRewritten);
  std::vector<std::string> expected = stay;
  expected.push_back("export.log");
  expected.push_back(held.filename().string());
  expected.push_back(TempName("export.log", kDirUnique));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir), expected);
}

// The child half of the next test: prepares the rewrite of the log named by
// FGAC_CHILD_LOG, says so in FGAC_CHILD_READY and waits to be killed.
TEST(UnattendedChild, DISABLED_HoldsARewriteInProgress) {
  const char* log = std::getenv("FGAC_CHILD_LOG");
  const char* ready = std::getenv("FGAC_CHILD_READY");
  ASSERT_TRUE(log && ready);
  std::unique_ptr<LogFiles> files = NewLogFiles();
  Result<std::unique_ptr<PendingLog>> pending =
      PreparePath(*files, log, [](LogSource& source, ByteSink& sink) {
        for (std::string_view piece = source.Next(); !piece.empty();
             piece = source.Next())
          sink.Append(piece.data(), piece.size());
        return true;
      });
  WriteAll(ready, "");
  std::this_thread::sleep_for(std::chrono::minutes(5));
}

// A run killed outright while its new log waits: on Windows the system
// removes the temporary file with the process; elsewhere it stays until the
// next run on the same log sweeps it.
TEST_F(UnattendedTest, KilledRunLeavesNothingBehindOrItIsSwept) {
  WriteAll(log_, kLog);
  const fs::path ready = dir_.path() / "child.ready";
#ifdef _WIN32
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  SetEnvironmentVariableA("FGAC_CHILD_LOG", log_.string().c_str());
  SetEnvironmentVariableA("FGAC_CHILD_READY", ready.string().c_str());
  std::string command = std::string("\"") + self +
                        "\" --gtest_also_run_disabled_tests "
                        "--gtest_filter=UnattendedChild.DISABLED_HoldsARewriteInProgress";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));
  EXPECT_EQ(TempFiles(dir_.path()).size(), 1u);
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(TempFiles(dir_.path()), std::vector<std::string>{});
#else
  pid_t child = fork();
  if (child == 0) {
    setenv("FGAC_CHILD_LOG", log_.c_str(), 1);
    setenv("FGAC_CHILD_READY", ready.c_str(), 1);
    std::unique_ptr<LogFiles> files = NewLogFiles();
    auto pending =
        PreparePath(*files, log_.string(), [](LogSource& source, ByteSink& sink) {
          for (std::string_view piece = source.Next(); !piece.empty();
               piece = source.Next())
            sink.Append(piece.data(), piece.size());
          return true;
        });
    WriteAll(ready, "");
    pause();
    _exit(0);
  }
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(TempFiles(dir_.path()).size(), 1u);  // nobody could remove it
#endif
  fs::remove(ready);
  ScriptedConsole console;
  EXPECT_EQ(Rewrite(console), "");
  EXPECT_EQ(ReadAll(log_), kRewritten);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"export.log"});
}

}  // namespace

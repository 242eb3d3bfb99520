// The real launcher with the stand-in utilities (exp/imp here, EXP.exe/IMP.exe
// on Windows), through RunTool as the program uses it.

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "params/argument_list.h"
#include "platform/process.h"
#include "runner/join_arguments.h"
#include "runner/run_tool.h"
#include "support/scripted_console.h"

namespace {

namespace fs = std::filesystem;

const std::string kExecutionFailed = "Process execution failed.";
const std::string kCannotStartPrefix = "Cannot start process.\r\nReason: ";

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// ---- environment ---------------------------------------------------------

std::string GetEnv(const std::string& name) {
#ifdef _WIN32
  char buffer[32768];
  DWORD n = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
#else
  const char* value = getenv(name.c_str());
  return value ? value : "";
#endif
}

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
#else
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

// Sets variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      SetEnv(it->first, it->second);
  }
  void Set(const std::string& name, const std::string& value) {
    saved_.emplace_back(name, GetEnv(name));
    SetEnv(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// A native path for the build's tools directory (wine maps / to drive Z:).
std::string ToolsDir() {
  std::string dir = FGAC_TOOLS_DIR;
#ifdef _WIN32
  if (!dir.empty() && dir[0] == '/') {
    for (char& c : dir) {
      if (c == '/') c = '\\';
    }
    dir = "Z:" + dir;
  }
#endif
  return dir;
}

// ---- standard streams ------------------------------------------------------

// Points one of our standard streams (0, 1, 2) at a file while it lives.
class ScopedStdStream {
 public:
  ScopedStdStream(int which, const std::string& path, bool write) : which_(which) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    DWORD id = which == 0   ? STD_INPUT_HANDLE
               : which == 1 ? STD_OUTPUT_HANDLE
                            : STD_ERROR_HANDLE;
    id_ = id;
    saved_ = GetStdHandle(id);
    file_ = CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE) << path;
    SetStdHandle(id, file_);
#else
    saved_ = dup(which);
    int fd = write ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                   : open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    dup2(fd, which);
    close(fd);
#endif
  }
  ~ScopedStdStream() {
#ifdef _WIN32
    SetStdHandle(id_, saved_);
    CloseHandle(file_);
#else
    dup2(saved_, which_);
    close(saved_);
#endif
  }

 private:
  int which_;
#ifdef _WIN32
  DWORD id_;
  HANDLE saved_;
  HANDLE file_;
#else
  int saved_;
#endif
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The stand-in's record: (key, bytes) in the order written.
std::vector<std::pair<std::string, std::string>> ReadRecord(const fs::path& path) {
  std::vector<std::pair<std::string, std::string>> items;
  std::ifstream in(path, std::ios::binary);
  std::string key, hex;
  while (in >> key) {
    std::getline(in, hex);
    if (!hex.empty() && hex[0] == ' ') hex.erase(0, 1);
    items.emplace_back(key, Unhex(hex));
  }
  return items;
}

std::vector<std::string> Values(
    const std::vector<std::pair<std::string, std::string>>& items,
    const std::string& key) {
  std::vector<std::string> values;
  for (const auto& [k, v] : items) {
    if (k == key) values.push_back(v);
  }
  return values;
}

ArgumentList ListOf(const std::vector<std::string>& entries) {
  ArgumentList args;
  for (const std::string& e : entries) args.Add(e);
  return args;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("fgac-process-") + info->name() + "-" + std::to_string(Pid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    env_.Set("PATH", ToolsDir() + kPathSeparator + GetEnv("PATH"));
    for (const char* name :
         {"FGAC_STANDIN_RECORD", "FGAC_STANDIN_LOG_TEMPLATE", "FGAC_STANDIN_STDOUT",
          "FGAC_STANDIN_STDERR", "FGAC_STANDIN_EXIT", "FGAC_STANDIN_CRASH",
          "FGAC_STANDIN_READ_STDIN", "FGAC_STANDIN_PROBE_HANDLE",
          "FGAC_STANDIN_WAIT_FOR"}) {
      env_.Set(name, "");
    }
    env_.Set("FGAC_STANDIN_RECORD", Path("record"));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static unsigned long Pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the utility with our standard output and error captured in files.
  std::string Run(const std::string& direction, const ArgumentList& args) {
    ScopedStdStream out(1, Path("stdout"), true);
    ScopedStdStream err(2, Path("stderr"), true);
    return RunTool(*launcher_, console_, direction, args).reason();
  }

  fs::path dir_;
  ScopedEnv env_;
  std::unique_ptr<ProcessLauncher> launcher_ = NewProcessLauncher();
  ScriptedConsole console_;
};

TEST_F(ProcessTest, EveryArgumentArrivesWhole) {
  fs::create_directories(dir_ / "my logs");
  std::string log = Path("my logs") + (kPathSeparator == ';' ? "\\" : "/") + "exp 1.log";
  WriteAll(dir_ / "template", "Export terminated successfully without warnings.\r\n");
  env_.Set("FGAC_STANDIN_LOG_TEMPLATE", Path("template"));
  const std::vector<std::string> entries = {"USERID=scott/tiger@orcl",
                                            "LOG=" + log,
                                            "DIRECTION=IMP",
                                            "FILE=a\tb",
                                            " ",
                                            "TABLES=(emp, dept)",
                                            "NAME=",
                                            R"(DIR=C:\a b\)",
                                            R"(Q=x\\)",
                                            "T=\xe9t\xe9",
                                            "my name=is long"};
  ArgumentList args = ListOf(entries);

  EXPECT_EQ(Run("EXP", args), "");

  auto record = ReadRecord(Path("record"));
  EXPECT_EQ(Values(record, "arg"), entries);
  EXPECT_EQ(args.entries(), entries);  // our list is left as it was
  // The stand-in found its log by the whole LOG entry.
  EXPECT_EQ(ReadAll(log), "Export terminated successfully without warnings.\r\n");
#ifdef _WIN32
  // The system got exactly the command line we built.
  EXPECT_EQ(Values(record, "cmdline"),
            std::vector<std::string>{"EXP " + JoinArguments(args)});
  ASSERT_EQ(Values(record, "name").size(), 1u);
  EXPECT_EQ(Values(record, "name")[0], "EXP");
#else
  ASSERT_EQ(Values(record, "name").size(), 1u);
  EXPECT_EQ(Values(record, "name")[0], "exp");
#endif
}

TEST_F(ProcessTest, ImportStartsTheImportUtility) {
  EXPECT_EQ(Run("IMP", ListOf({"USERID=a/b@c"})), "");
  auto names = Values(ReadRecord(Path("record")), "name");
  ASSERT_EQ(names.size(), 1u);
#ifdef _WIN32
  EXPECT_EQ(names[0], "IMP");
#else
  EXPECT_EQ(names[0], "imp");
#endif
}

TEST_F(ProcessTest, ErrorOutputGoesToOurStandardOutput) {
  env_.Set("FGAC_STANDIN_STDOUT", "to standard output\n");
  env_.Set("FGAC_STANDIN_STDERR", "to standard error\n");
  EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), "");
  EXPECT_EQ(ReadAll(Path("stdout")), "to standard output\nto standard error\n");
  EXPECT_EQ(ReadAll(Path("stderr")), "");
}

TEST_F(ProcessTest, StandardInputIsOurs) {
  WriteAll(dir_ / "stdin", "Y\r\nsecond line\n");
  env_.Set("FGAC_STANDIN_READ_STDIN", "1");
  {
    ScopedStdStream in(0, Path("stdin"), false);
    EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), "");
  }
  EXPECT_EQ(Values(ReadRecord(Path("record")), "stdin"),
            std::vector<std::string>{"Y\r\nsecond line\n"});
}

// The launcher only reports the status of an orderly end; whether it is a
// verdict depends on the system: on POSIX it is, on Windows (where the
// utility's codes swap meaning between versions) it is not.
TEST_F(ProcessTest, ExitStatusOfAnOrderlyEndIsReported) {
#ifdef _WIN32
  const bool verdict = false;
#else
  const bool verdict = true;
#endif
  for (int status : {0, 1, 3, 255}) {
    env_.Set("FGAC_STANDIN_EXIT", std::to_string(status));
    ToolOutcome outcome =
        launcher_->Run({"EXP", {"USERID=a/b@c"}, "EXP USERID=a/b@c", {}}).value();
    EXPECT_EQ(outcome.kind, ToolOutcome::Kind::kEnded) << status;
    EXPECT_EQ(outcome.exit_status, status);
    EXPECT_EQ(outcome.status_is_verdict, verdict) << status;
  }
}

TEST_F(ProcessTest, CrashIsAnExecutionFailure) {
  env_.Set("FGAC_STANDIN_CRASH", "1");
  env_.Set("FGAC_STANDIN_STDOUT", "half an export\n");
  EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), kExecutionFailed);
  EXPECT_EQ(ReadAll(Path("stdout")), "half an export\n");
  EXPECT_EQ(Values(ReadRecord(Path("record")), "name").size(), 1u);  // it did run
}

TEST_F(ProcessTest, MissingUtilityCannotStart) {
  std::string message = Run("ZZNOSUCHTOOL", ListOf({"USERID=a/b@c"}));
  ASSERT_EQ(message.rfind(kCannotStartPrefix, 0), 0u) << message;
  EXPECT_GT(message.size(), kCannotStartPrefix.size()) << "the reason is empty";
#ifdef _WIN32
  EXPECT_EQ(message, kCannotStartPrefix + SystemErrorText(ERROR_FILE_NOT_FOUND));
#else
  EXPECT_EQ(message, kCannotStartPrefix + SystemErrorText(ENOENT));
#endif
  EXPECT_FALSE(fs::exists(Path("record")));
  // The diagnostic names the program looked for and where.
  ASSERT_EQ(console_.error_lines.size(), 1u);
  const std::string& line = console_.error_lines[0];
#ifdef _WIN32
  EXPECT_EQ(
      line.rfind("cannot start the utility: looked for \"ZZNOSUCHTOOL.exe\" next to this "
                 "program, in the current directory, the system directories and PATH: ",
                 0),
      0u)
      << line;
#else
  const char* path = getenv("PATH");
  EXPECT_EQ(line, std::string(
                      "cannot start the utility: looked for \"zznosuchtool\" in PATH=") +
                      (path ? path : "") + ": " + SystemErrorText(ENOENT))
      << line;
#endif
}

#ifdef _WIN32

TEST_F(ProcessTest, InheritedCtrlCSettingReachesTheUtility) {
  // Ctrl+C ignored, as a parent makes it with start /b or a new process
  // group, reaches the utility ignored; normal processing stays normal.
  env_.Set("FGAC_STANDIN_RECORD_SIGNALS", "1");
  for (BOOL ignored : {TRUE, FALSE}) {
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, ignored));
    fs::remove(Path("record"));
    EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), "");
    EXPECT_EQ(Values(ReadRecord(Path("record")), "ctrlc"),
              std::vector<std::string>{ignored ? "ignored" : "processed"});
  }
}

TEST_F(ProcessTest, NtStatusErrorExitCodeIsAnExecutionFailure) {
  struct Case {
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {"0xC0000005", kExecutionFailed},  // access violation
      {"0xC000013A", kExecutionFailed},  // ended by Ctrl+C
      {"0xFFFFFFFF", kExecutionFailed},
      {"0xBFFFFFFF", ""},  // below the error class: an ordinary status
      {"0x80000003", ""},
  };
  for (const Case& c : cases) {
    env_.Set("FGAC_STANDIN_EXIT", c.code);
    EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), c.message) << c.code;
  }
}

TEST_F(ProcessTest, OtherInheritableHandlesDoNotLeakIntoTheUtility) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  env_.Set("FGAC_STANDIN_PROBE_HANDLE",
           std::to_string(reinterpret_cast<ULONG_PTR>(event)));
  env_.Set("FGAC_STANDIN_STDOUT", "still writes\n");
  EXPECT_EQ(Run("EXP", ListOf({"USERID=a/b@c"})), "");
  CloseHandle(event);
  EXPECT_EQ(Values(ReadRecord(Path("record")), "probe"),
            std::vector<std::string>{"closed"});
  EXPECT_EQ(ReadAll(Path("stdout")), "still writes\n");
}

TEST(SystemErrorTextTest, WordsKnownCodesAndAdmitsUnknownOnes) {
  EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).empty());
  EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND), "Unknown system error.");
  EXPECT_EQ(SystemErrorText(0x2FFFFFFFu), "Unknown system error.");
}

#else

TEST_F(ProcessTest, UnrunnableFilesCannotStart) {
  struct Case {
    const char* content;
    mode_t mode;
    int error;
  };
  const Case cases[] = {
      {"#!/bin/sh\necho should not run\n", 0644, EACCES},  // not executable
      {"\x01\x02garbage", 0755, ENOEXEC},                  // not a program
  };
  for (const Case& c : cases) {
    std::string tool = Path("zzunrunnable");
    WriteAll(tool, c.content);
    chmod(tool.c_str(), c.mode);
    ScopedEnv path;
    path.Set("PATH", dir_.string());
    EXPECT_EQ(Run("ZZUNRUNNABLE", ListOf({"USERID=a/b@c"})),
              kCannotStartPrefix + SystemErrorText(c.error))
        << "mode " << c.mode;
  }
}

TEST_F(ProcessTest, SearchGoesOnPastEntriesThatCannotRunIt) {
  // As execvp: a missing directory, a file in place of a directory and a file
  // that is not executable are passed over; the first runnable one starts.
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  WriteAll(dir_ / "a" / "zzfound", "#!/bin/sh\necho not executable\n");
  chmod(Path("a/zzfound").c_str(), 0644);
  WriteAll(dir_ / "b" / "zzfound", "#!/bin/sh\necho found \"$@\"\n");
  chmod(Path("b/zzfound").c_str(), 0755);
  WriteAll(dir_ / "plain", "");
  ScopedEnv path;
  path.Set("PATH", Path("missing") + ":" + Path("plain") + ":" + Path("a") + ":" +
                       Path("b") + ":/usr/bin:/bin");
  EXPECT_EQ(Run("ZZFOUND", ListOf({"USERID=a/b@c"})), "");
  EXPECT_EQ(ReadAll(Path("stdout")), "found USERID=a/b@c\n");
}

TEST_F(ProcessTest, KilledUtilityIsAnExecutionFailure) {
  // A utility ended by a signal sent from outside, not by its own crash.
  std::string tool = Path("zzkilled");
  WriteAll(tool, "#!/bin/sh\nkill -TERM $$\n");
  chmod(tool.c_str(), 0755);
  ScopedEnv path;
  path.Set("PATH", dir_.string() + ":/usr/bin:/bin");
  EXPECT_EQ(Run("ZZKILLED", ListOf({"USERID=a/b@c"})), kExecutionFailed);
}

#endif

}  // namespace

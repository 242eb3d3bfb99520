#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class FileActions {
 public:
  FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // The child's standard error becomes a copy of its standard output.
  int JoinErrorToOutput() {
    if (error_ != 0) return error_;
    return posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

// Spawn attributes that start the child with every signal at its default
// disposition and an empty signal mask, whatever this process has set.
class CleanSignals {
 public:
  CleanSignals() { error_ = posix_spawnattr_init(&attr_); }
  ~CleanSignals() {
    if (error_ == 0) posix_spawnattr_destroy(&attr_);
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;

  int Set() {
    if (error_ != 0) return error_;
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);  // cannot be changed anyway
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    int error = posix_spawnattr_setsigdefault(&attr_, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attr_, &none);
    if (error == 0)
      error = posix_spawnattr_setflags(&attr_,
                                       POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    return error;
  }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  int error_ = 0;
};

// While the utility runs, SIGINT and SIGQUIT from the terminal are the
// utility's to handle: this process ignores them, as system() does, and
// keeps waiting. Restored when dropped.
class TerminalInterruptsIgnored {
 public:
  TerminalInterruptsIgnored() {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~TerminalInterruptsIgnored() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  TerminalInterruptsIgnored(const TerminalInterruptsIgnored&) = delete;
  TerminalInterruptsIgnored& operator=(const TerminalInterruptsIgnored&) = delete;

 private:
  struct sigaction old_int_, old_quit_;
};

// Where posix_spawnp looks for `program`: the directories of PATH, or the
// system's default search path when PATH is not set.
std::string SearchedFor(const std::string& program) {
  std::string text = "\"" + program + "\" in PATH=";
  const char* path = getenv("PATH");
  if (path != nullptr) return text + path;
  size_t size = confstr(_CS_PATH, nullptr, 0);
  std::string fallback(size, '\0');
  if (size > 0) confstr(_CS_PATH, fallback.data(), size);
  while (!fallback.empty() && fallback.back() == '\0') fallback.pop_back();
  return text + fallback + " (PATH not set)";
}

class PosixProcessLauncher : public ProcessLauncher {
 public:
  std::string LookedFor(const ToolLaunch& launch) override {
    return SearchedFor(AsciiLower(launch.direction));
  }

  ToolOutcome Run(const ToolLaunch& launch) override {
    std::string program = AsciiLower(launch.direction);
    std::vector<std::string> args = launch.arguments;  // argv wants char*
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    FileActions actions;
    CleanSignals signals;
    int error = actions.JoinErrorToOutput();
    if (error == 0) error = signals.Set();
    TerminalInterruptsIgnored interrupts;
    pid_t pid = 0;
    // glibc's posix_spawnp reports a failed exec (ENOENT, EACCES, ENOEXEC,
    // ...) as its result, so a missing utility is told here.
    if (error == 0) {
      error = posix_spawnp(&pid, program.c_str(), actions.get(), signals.get(),
                           argv.data(), environ);
    }
    if (error != 0) return {ToolOutcome::Kind::kCannotStart, SystemErrorText(error)};

    int status = 0;
    for (;;) {
      pid_t ended = waitpid(pid, &status, 0);
      if (ended == pid) break;
      if (ended < 0 && errno == EINTR) continue;
      return {ToolOutcome::Kind::kWaitFailed, {}};
    }
    if (WIFSIGNALED(status)) return {ToolOutcome::Kind::kAbnormalEnd, {}};
    ToolOutcome ended;
    ended.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    ended.status_is_verdict = WIFEXITED(status);
    return ended;
  }
};

}  // namespace

std::unique_ptr<ProcessLauncher> NewProcessLauncher() {
  return std::make_unique<PosixProcessLauncher>();
}

std::string SystemErrorText(unsigned long error_code) {
  const char* text = strerror(static_cast<int>(error_code));
  if (text == nullptr || *text == '\0') return std::string(kUnknownSystemErrorText);
  return text;
}

#include <errno.h>
#include <spawn.h>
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

class PosixProcessLauncher : public ProcessLauncher {
 public:
  ToolOutcome Run(const ToolLaunch& launch) override {
    std::string program = AsciiLower(launch.direction);
    std::vector<std::string> args = launch.arguments;  // argv wants char*
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    FileActions actions;
    int error = actions.JoinErrorToOutput();
    pid_t pid = 0;
    // glibc's posix_spawnp reports a failed exec (ENOENT, EACCES, ENOEXEC,
    // ...) as its result, so a missing utility is told here.
    if (error == 0) {
      error = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(),
                           environ);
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
    return {ToolOutcome::Kind::kEnded, {}};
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

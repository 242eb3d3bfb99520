// Starting the utility: fork, then exec with the signal state this program
// was started with. posix_spawn cannot do it: it can put a signal back to
// its default in the child, but not make it ignored there, and this program
// must itself have SIGCHLD at its default to await the utility even when it
// was started with SIGCHLD ignored.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text_format.h"
#include "platform/platform_texts.h"
#include "platform/posix/all_signals_blocked.h"
#include "platform/posix/fd.h"
#include "platform/posix/posix_texts.h"
#include "platform/posix/start_signals.h"
#include "platform/posix/stop_forwarding.h"
#include "platform/posix/terminating_signals.h"
#include "platform/posix/write_fully.h"
#include "platform/process.h"

extern char** environ;

namespace {

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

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

// The directories searched for the utility: PATH, or the system's default
// search path when PATH is not set.
std::string SearchPath(bool* is_set) {
  const char* path = getenv("PATH");
  *is_set = path != nullptr;
  if (path != nullptr) return path;
  size_t size = confstr(_CS_PATH, nullptr, 0);
  std::string fallback(size, '\0');
  if (size > 0) confstr(_CS_PATH, fallback.data(), size);
  while (!fallback.empty() && fallback.back() == '\0') fallback.pop_back();
  return fallback;
}

// Where the utility is looked for.
std::string SearchedFor(const std::string& program) {
  bool is_set = false;
  std::string path = SearchPath(&is_set);
  return FormatText(is_set ? kLookedForInPath : kLookedForInDefaultPath, {program, path});
}

// The files tried for `program`, in order: each directory of the search path
// followed by the name (an empty directory is the current one), as execvp
// tries them.
std::vector<std::string> Candidates(const std::string& program) {
  bool is_set = false;
  const std::string path = SearchPath(&is_set);
  std::vector<std::string> candidates;
  size_t begin = 0;
  for (;;) {
    size_t end = path.find(':', begin);
    std::string directory = path.substr(begin, end - begin);
    candidates.push_back(directory.empty() ? program : directory + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidates;
}

// Whether execvp goes on to the next directory after this error.
bool TryNext(int error) {
  return error == EACCES || error == ENOENT || error == ESTALE || error == ENOTDIR ||
         error == ENODEV || error == ETIMEDOUT;
}

// In the child between fork and exec: sends `error` to the parent through
// `report`, as the reason the utility did not start.
void ReportError(int report, int error) {
  WriteFully(report,
             std::string_view(reinterpret_cast<const char*>(&error), sizeof error));
}

// In the child between fork and exec (async-signal-safe calls only): ties
// the child to `parent`, this program, so that it never outlives it; gives
// the utility the signal state this program was started with and our
// standard output as its standard error, then runs the first candidate the
// system accepts. When none runs, the error goes to `report` (closed on exec)
// as execvp would report it: EACCES when some file was found but refused,
// else the last error.
[[noreturn]] void ExecUtility(char* const* candidates, char* const* argv, int report,
                              pid_t parent) {
  stop_forwarding::TieToParent(parent);
  start_signals::RestoreForExec();
  int error = 0;
  if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
    error = errno;
  } else {
    bool refused = false;
    for (char* const* candidate = candidates; *candidate != nullptr; ++candidate) {
      execve(*candidate, argv, environ);
      error = errno;
      if (error == EACCES) refused = true;
      if (!TryNext(error)) break;
    }
    if (TryNext(error) && refused) error = EACCES;
  }
  ReportError(report, error);
  _exit(127);
}

// In the child between fork and exec: lets the utility inherit `fds`, which
// are closed on exec in this program. On failure the error goes to `report`
// as a failed exec's would.
void LetInherit(const std::vector<NativeHandle>& fds, int report) {
  for (NativeHandle handle : fds) {
    const int fd = static_cast<int>(handle);
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0) continue;
    int error = errno;
    ReportError(report, error);
    _exit(127);
  }
}

// Reads the error a child reports through its end of the pipe: 0 when the
// pipe closed without one (the exec worked).
int ReportedError(int fd) {
  int error = 0;
  for (;;) {
    ssize_t n = read(fd, &error, sizeof error);
    if (n == static_cast<ssize_t>(sizeof error)) return error;
    if (n < 0 && errno == EINTR) continue;
    return n == 0 ? 0 : EIO;
  }
}

// Waits for `pid` to end and leaves it unreaped, so that its process id
// cannot be reused yet; false when that cannot be awaited.
bool AwaitEndUnreaped(pid_t pid) {
  for (;;) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Waits for `pid` to end and reaps it; false when that cannot be awaited.
bool AwaitEnd(pid_t pid, int* status) {
  for (;;) {
    pid_t ended = waitpid(pid, status, 0);
    if (ended == pid) return true;
    if (ended < 0 && errno == EINTR) continue;
    return false;
  }
}

// How a process ended by `signal_number` ended: "killed by signal SIGSEGV,
// Segmentation fault".
std::string KilledBy(int signal_number) {
  const char* abbrev = sigabbrev_np(signal_number);
  const std::string name =
      abbrev != nullptr ? "SIG" + std::string(abbrev) : std::to_string(signal_number);
  if (const char* description = sigdescr_np(signal_number))
    return FormatText(kKilledBySignalDescribed, {name, description});
  return FormatText(kKilledBySignal, {name});
}

// The outcome of a run stopped by `stop_signal`.
ToolOutcome Stopped(int stop_signal) {
  ToolOutcome stopped;
  stopped.kind = ToolOutcome::Kind::kStopped;
  stopped.reason = terminating_signals::Name(stop_signal);
  stopped.stop_signal = stop_signal;
  return stopped;
}

// Once the child `pid` is started: its start error, read from `report`, or
// how it ended, with the stops that `stops` forwarded to it meanwhile.
Result<ToolOutcome> AwaitOutcome(pid_t pid, int report,
                                 stop_forwarding::StopsForwarded& stops) {
  const int start_error = ReportedError(report);
  // Stops go on to the child while it runs, until it has ended, and never
  // once it is reaped.
  const bool awaited = AwaitEndUnreaped(pid);
  stops.Follow(0);
  int status = 0;
  const bool reaped = awaited && AwaitEnd(pid, &status);
  // A stop received meanwhile ends the run, however the utility ended: it
  // was sent the same stop.
  if (int stop = stops.Received(); stop != 0 && reaped) return Stopped(stop);
  if (start_error != 0) return Fail(SystemErrorText(start_error));
  if (!reaped) return ToolOutcome{ToolOutcome::Kind::kWaitFailed, {}};
  if (WIFSIGNALED(status))
    return ToolOutcome{ToolOutcome::Kind::kAbnormalEnd, KilledBy(WTERMSIG(status))};
  ToolOutcome ended;
  ended.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  ended.status_is_verdict = WIFEXITED(status);
  return ended;
}

class PosixProcessLauncher : public ProcessLauncher {
 public:
  std::string LookedFor(const ToolLaunch& launch) override {
    return SearchedFor(AsciiLower(launch.direction));
  }

  Result<ToolOutcome> Run(const ToolLaunch& launch) override {
    std::string program = AsciiLower(launch.direction);
    // Everything the child needs is made before the fork: after it, the
    // child may only make async-signal-safe calls.
    std::vector<std::string> args = launch.arguments;  // argv wants char*
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> files = Candidates(program);
    std::vector<char*> candidates;
    for (std::string& file : files) candidates.push_back(file.data());
    candidates.push_back(nullptr);
    start_signals::Capture();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return Fail(SystemErrorText(errno));
    Fd report_read(report[0]);
    TerminalInterruptsIgnored interrupts;
    // Caught from before the fork: the launch blocks every signal around the
    // fork, so a stop is either received before it (and nothing starts) or
    // reaches the child once Follow() knows it.
    stop_forwarding::StopsForwarded stops;
    const pid_t parent = getpid();
    pid_t pid = 0;
    int fork_error = 0;
    {
      AllSignalsBlocked blocked;
      // Stopped before anything started: nothing is started.
      if (stops.Received() == 0) {
        pid = fork();
        if (pid == 0) {
          LetInherit(launch.inherited, report[1]);
          ExecUtility(candidates.data(), argv.data(), report[1], parent);
        }
        if (pid < 0) fork_error = errno;
        if (pid > 0) stops.Follow(pid);
      }
    }
    close(report[1]);
    if (pid > 0 && launch.started) launch.started(static_cast<unsigned long>(pid));
    if (pid == 0) return Stopped(stops.Received());
    if (pid < 0) return Fail(SystemErrorText(fork_error));

    return AwaitOutcome(pid, report_read.get(), stops);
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

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/native_handle.h"

// Starting the export or import utility and waiting for its end.

// What to start. The POSIX launcher runs the lower-case `direction` found
// through PATH with `arguments` as its argument vector; the Windows launcher
// hands `command_line` to the system, which finds the program by its first
// word.
struct ToolLaunch {
  std::string direction;               // "EXP" or "IMP"
  std::vector<std::string> arguments;  // the operator's arguments, unchanged
  std::string command_line;            // direction, one space, joined arguments
  // Called at most once, before the utility runs, when it cannot be tied to
  // this program's life (Windows: no job object could hold it), with the
  // system's reason; the utility then starts all the same. May be empty.
  std::function<void(const std::string& reason)> untied = nullptr;
  // What the utility alone inherits (the checked copies it reads, the log's
  // claim): POSIX descriptors, each closed on exec in this program; Windows
  // handles.
  std::vector<NativeHandle> inherited = {};
  // Called once the utility has started, with its process id. May be empty.
  std::function<void(unsigned long pid)> started = nullptr;
};

struct ToolOutcome {
  enum class Kind {
    kEnded,        // started and ended by itself, whatever its exit status
    kWaitFailed,   // started, but its end could not be awaited
    kAbnormalEnd,  // ended by a signal or a fatal exception (a crash);
                   // `reason` says which, in words for the operator
    kStopped,      // this program was stopped while the utility ran (POSIX:
                   // SIGTERM, SIGHUP, SIGUSR1 and the like); the stop went on
                   // to the utility, which has ended; `reason` names the signal
  };
  Kind kind = Kind::kEnded;
  std::string reason;
  int stop_signal = 0;  // kStopped: the signal this program received
  // kEnded: the utility's exit status, and whether it is the utility's
  // verdict on its run. POSIX: it is, in every version (0 "terminated
  // successfully", with or without warnings; anything else "terminated
  // unsuccessfully"). Windows: it is not, because the codes for warnings and
  // for failure swap meaning between versions; only the log can tell.
  int exit_status = 0;
  bool status_is_verdict = false;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Starts the utility once, on the program's own console: its standard
  // input is ours, its standard output and its standard error both go to
  // our standard output. Blocks until it ends, with no time limit. The
  // utility starts with what this program was started with: on POSIX the
  // signal dispositions (a signal ignored then is ignored, every other one
  // at its default) and the signal mask; on Windows the Ctrl+C setting.
  // While it runs, an interrupt from the terminal (POSIX SIGINT and SIGQUIT;
  // Windows Ctrl+C and Ctrl+Break) is left to the utility, as system() does,
  // and the wait goes on.
  //
  // The utility never outlives this program. POSIX: a stop sent to this
  // program alone while the utility runs (SIGTERM from timeout, kill or a
  // scheduler; SIGHUP from a closed session; any other signal from outside
  // whose default action ends the process, but SIGINT and SIGQUIT), unless
  // this program was started with it ignored, is passed on to the utility,
  // followed by SIGCONT; the wait goes on until the utility has ended, and
  // the outcome is kStopped. Should this
  // program die outright (kill -9, a crash), the utility gets SIGTERM.
  // Windows: the utility runs in a job object that ends it when this
  // program ends, in any way (or, where no such job can be made, without
  // one: see ToolLaunch::untied).
  //
  // How the utility ended once started, or a Failure when the system refused
  // to start it (no such program, no access, not a program, ...), whose
  // reason is SystemErrorText's, line break included.
  virtual Result<ToolOutcome> Run(const ToolLaunch& launch) = 0;

  // Which program Run() looks for, and where, for a diagnostic after a
  // failed start: e.g. "exp" in PATH=/usr/local/bin:/usr/bin.
  virtual std::string LookedFor(const ToolLaunch& launch) = 0;
};

std::unique_ptr<ProcessLauncher> NewProcessLauncher();

// Ends this program as the stop `stop_signal` (ToolOutcome::stop_signal)
// would have ended it had it not been passed on to the utility: POSIX
// raises it again at its default disposition, so that the parent sees the
// signal. Call it once the run is over and its claim and files are gone.
// Defined beside each platform's stop handling: posix/stop_forwarding.cc,
// windows/kill_on_close_job.cc.
[[noreturn]] void EndAsStopped(int stop_signal);

// The system's text for an error code (errno on POSIX, a GetLastError code on
// Windows), in the console's code page; kUnknownSystemErrorText when the
// system has none. The text is returned as the system words it, including a
// line break at its end.
std::string SystemErrorText(unsigned long error_code);

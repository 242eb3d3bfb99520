#include "driver/program.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/shown_text.h"
#include "base/text_format.h"
#include "driver/driver_texts.h"
#include "driver/run_sequence.h"
#include "gate/check_deadline.h"
#include "gate/privilege_check.h"
#include "logfix/run_log_steps.h"
#include "platform/checked_copy.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/deadline.h"
#include "platform/platform_texts.h"
#include "platform/program_start.h"
#include "platform/whole_file.h"
#include "runner/run_tool.h"
#include "runner/utility_arguments.h"

namespace {

// Writes a diagnostic to standard error without the console, which may be
// what failed.
void ReportLine(std::string_view line) {
  std::string text(kErrorLinePrefix);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// `what` may name a path or repeat a system's text: shown, never obeyed.
void ReportFailure(std::string_view what) {
  ReportLine(FormatText(kRunAbortedLine, {ShownText(what)}));
}

}  // namespace

int RunProgram(int argc, char** argv,
               const std::function<std::unique_ptr<Database>()>& new_database) {
  // Before anything is read from the environment or loaded.
  if (RunsWithOthersRights()) {
    ReportLine(kOthersRightsLine);
    return 1;
  }
  PrepareProgramStart();
  // A stop passed on to the utility: the program ends by it once every
  // object of the run, the log's claim among them, is released.
  int stop_signal = 0;
  try {
    std::unique_ptr<Console> console = NewStdConsole();
    RunSteps steps;
    std::unique_ptr<Database> database = new_database();
    std::unique_ptr<Deadline> deadline = NewDeadline();
    steps.check_privilege = [&](const LogonParts& logon) {
      return CheckWithinDeadline(*deadline, *console,
                                 [&] { return CheckExemptPrivilege(*database, logon); });
    };
    std::unique_ptr<ProcessLauncher> launcher = NewProcessLauncher();
    std::unique_ptr<CheckedCopies> copies = NewCheckedCopies();
    steps.hand_over_parameter_files = [&](const ArgumentList& a,
                                          const std::vector<ParameterFileArgument>& f) {
      return HandOverParameterFiles(*copies, *console, a, f);
    };
    steps.run_tool = [&](const std::string& d, const UtilityArguments& u,
                         const LogBeforeRun& log) {
      Result<ToolOutcome> run =
          RunTool(*launcher, *console, d, u.arguments, u.Inherited(), log.claim.get());
      if (run.ok() && run->kind == ToolOutcome::Kind::kStopped)
        stop_signal = run->stop_signal;
      return run;
    };
    std::unique_ptr<LogFiles> log_files = NewLogFiles();
    std::unique_ptr<Clock> clock = NewClock();
    steps.note_log = [&](const LogChoice& choice) {
      return PinClaimAndMakeLog(*log_files, *console, choice);
    };
    steps.rewrite_log = [&](const std::string& d, const LogBeforeRun& log,
                            const ToolOutcome& ended) {
      return RewriteRunLog(*console, *clock, d, log, ended);
    };
    steps.read_parameter_file = ReadWholeFile;
    RunSequence(*console, GetProgramCommandLine(argc, argv), steps);
  } catch (const std::bad_alloc&) {
    ReportFailure(kOutOfMemoryReason);
    return 1;
  } catch (const std::exception& e) {
    ReportFailure(e.what());
    return 1;
  } catch (...) {
    ReportFailure(kUnexpectedFailureReason);
    return 1;
  }
  if (stop_signal != 0) EndAsStopped(stop_signal);
  return 0;
}

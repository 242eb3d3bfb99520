#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "params/argument_list.h"
#include "platform/console.h"
#include "platform/log_claim.h"
#include "platform/process.h"

// Starts the export or import utility named by `direction` ("EXP" or "IMP")
// with the arguments and waits for its end. Returns how it ended when it was
// started and ended by itself, whatever its exit status (the outcome carries
// it on to the log). Otherwise a Failure whose reason is the message to
// print before the run ends: the launch failure message (with the system's
// reason) when it could not be started; the execution failure message when
// its end could not be awaited or it was killed or crashed, so that no log
// is ever judged after a crash.
// When this program was stopped while the utility ran (the stop was passed
// on to it), the outcome is kStopped and the run must end without its log,
// which stays as the utility left it: a diagnostic on standard error names
// the stop.
// When the utility cannot be started, a diagnostic on standard error names
// the program looked for and where (on POSIX, the PATH searched); when it
// runs untied to this program's life (ToolLaunch::untied), a diagnostic says
// so with the system's reason; when it was killed or crashed, a diagnostic
// says how (kAbnormalEndLine); when its exit status says it could not run
// (POSIX 126 and 127: a program or shared library it needs not found or not
// executable), a diagnostic says so (kCouldNotRunLine), and the run goes on to
// the log as for any other status; nothing else is written.
// `inherited`: what the utility inherits besides the claim (ToolLaunch).
// `claim`, when given, is the log's claim: the utility inherits it too, so
// that it holds until both this program and the utility have ended, and it
// names the utility's process once started.
Result<ToolOutcome> RunTool(ProcessLauncher& launcher, Console& console,
                            const std::string& direction, const ArgumentList& args,
                            const std::vector<NativeHandle>& inherited = {},
                            LogClaim* claim = nullptr);

// The launch failure message: "Cannot start process.", a line break, and the
// reason after its label, shown by ShownText but for the line break that
// ends it, if any.
std::string CannotStartMessage(const std::string& reason);

#pragma once

#include <string_view>

// The tool runner's messages.

inline constexpr std::string_view kCannotStartMessage = "Cannot start process.";
inline constexpr std::string_view kReasonLabel = "Reason: ";
inline constexpr std::string_view kExecutionFailedMessage = "Process execution failed.";

// The lines on standard error, each a whole sentence with its values.

// The utility cannot be started: where the program was looked for, the
// system's reason.
inline constexpr std::string_view kCannotStartLine =
    "cannot start the utility: looked for %s: %s";

// This program was stopped while the utility ran: the signal's name. Nothing
// more goes to standard output; the program then ends by the same signal.
inline constexpr std::string_view kStoppedLine =
    "stopped by %s while the utility ran: the stop was passed on to the utility, which "
    "has ended; its log was left as it wrote it";

// The utility cannot be tied to this program's life: the system's reason.
inline constexpr std::string_view kUntiedLine =
    "the utility runs without a job object, so ending this program will not end it: %s";

// The copy of a checked parameter file that the utility is to read cannot be
// made: the file's path, the system's reason.
inline constexpr std::string_view kCopyFailedLine =
    "cannot hand the utility the checked copy of parameter file %s: %s";

// After a utility that could not run or did not end by itself. POSIX: the exit
// status that a shell or the dynamic loader gives a program that cannot
// run. Both: how the utility ended (the signal, or the exit code that is an
// NTSTATUS error).
inline constexpr std::string_view kCouldNotRunLine =
    "the utility could not run: it ended with exit status %s, which says that a "
    "program or shared library it needs was not found (127) or could not be "
    "executed (126); its own output names which";
inline constexpr std::string_view kAbnormalEndLine =
    "the utility ended abnormally (%s): its log was left as it is";

#pragma once

#include <string_view>

// The tool runner's messages.

inline constexpr std::string_view kCannotStartMessage = "Cannot start process.";
inline constexpr std::string_view kReasonLabel = "Reason: ";
inline constexpr std::string_view kExecutionFailedMessage = "Process execution failed.";

// The diagnostic on standard error when the utility cannot be started: this
// start, where the program was looked for, the separator, the system's reason.
inline constexpr std::string_view kCannotStartLineStart =
    "cannot start the utility: looked for ";
inline constexpr std::string_view kCannotStartLineSeparator = ": ";

// The diagnostic on standard error when this program was stopped while the
// utility ran: this start, the signal's name, this end. Nothing more goes to
// standard output; the program then ends by the same signal.
inline constexpr std::string_view kStoppedLineStart = "stopped by ";
inline constexpr std::string_view kStoppedLineEnd =
    " while the utility ran: the stop was passed on to the utility, which has ended; "
    "its log was left as it wrote it";

// The diagnostic on standard error when the utility cannot be tied to this
// program's life: this start, the system's reason.
inline constexpr std::string_view kUntiedLineStart =
    "the utility runs without a job object, so ending this program will not end it: ";
// The diagnostic on standard error when the copy of a checked parameter file
// that the utility is to read cannot be made: this start, the file's path,
// the separator, the system's reason.
inline constexpr std::string_view kCopyFailedLineStart =
    "cannot hand the utility the checked copy of parameter file ";

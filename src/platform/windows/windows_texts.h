#pragma once

#include <string_view>

// The texts on standard error that the Windows implementation of the
// platform gives, each a whole sentence or a phrase that fills one, with its
// values marked "%s" (FormatText).

// How the utility ended with an exit code of the NTSTATUS error class
// (fills the runner's line on an abnormal end): the code, as 0x%08lX.
inline constexpr std::string_view kFatalExitCode =
    "exit code %s, an NTSTATUS error: a crash or a forced end";

// Where the utility was looked for (fills the runner's line on a failed
// start): the direction.
inline constexpr std::string_view kLookedFor =
    "\"%s.exe\" next to this program, in the current directory, the system "
    "directories and PATH";

// The failures of standard output and input that end the run: the
// system's error code.
inline constexpr std::string_view kStandardOutputFailed =
    "cannot write to standard output: error %s";
inline constexpr std::string_view kStandardInputFailed =
    "cannot read standard input: error %s";

// A deadline that cannot be armed ends the run.
inline constexpr std::string_view kDeadlineWithoutEvent =
    "cannot arm the deadline: no event";
inline constexpr std::string_view kDeadlineWithoutThread =
    "cannot arm the deadline: no thread";

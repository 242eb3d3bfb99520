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

// The claim's (log_claim_win.cc): why no claim could be made, which the
// caller's line names.

// The claim file's name leads to another file through a link that the
// system follows whatever the open asks (wine follows its host's symbolic
// links): the claim file's path, the path of the file it leads to.
inline constexpr std::string_view kClaimFileLeadsElsewhereReason =
    "claim file %s is not one this program made (a link to %s) and cannot be replaced";

// The log's files (log_files_win.cc, handle_streams.h, log_file_basics.h).

// Why the log cannot be loaded or saved: the path leads to no file on a
// disk, or to a directory (the path).
inline constexpr std::string_view kNotAFileReason = "%s is not a file";
inline constexpr std::string_view kIsADirectoryReason = "%s is a directory";

// Why a load stopped: the log ended before the size it had when opened (the
// log's path).
inline constexpr std::string_view kNotReadWholeReason = "cannot read the whole of %s";

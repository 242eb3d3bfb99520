#pragma once

#include <string>
#include <string_view>

// The texts on standard error that both implementations of the platform
// give, each a whole sentence with its values marked (FormatText).

// How every line of this program's own on standard error begins
// (console.h).
inline constexpr std::string_view kErrorLinePrefix = "fgac-expimp: ";

// Reasons a whole file is not read (whole_file.h): not a regular file; larger
// than the limit, in bytes.
inline constexpr std::string_view kNotRegularFileReason = "not a regular file";
inline constexpr std::string_view kTooLargeReason = "larger than %s bytes";

// The text for a system error that has none of its own (SystemErrorText,
// process.h).
inline constexpr std::string_view kUnknownSystemErrorText = "Unknown system error.";

// The claim's (log_claim.h).

// A claim file that this run made could not be removed (the next run on the
// log takes a leftover over, or sweeps it as one of its temporary files):
// the claim file's path, the system's reason.
inline constexpr std::string_view kClaimFileNotRemovedLine =
    "cannot remove claim file %s: %s; the next run on this log takes it over";

// Why no claim was made: the claim file at its name was another at every
// attempt (taken over or replaced by others, or put back with a second name
// or as a link as often as it went): its path.
inline constexpr std::string_view kClaimKeptChangingHandsReason =
    "the claim file %s kept changing hands";

// Why a claim file this program did not make cannot be replaced now: its
// directory, where such files are replaced one run at a time, stays locked
// by another process.
inline constexpr const char* kClaimDirectoryLocked =
    "its directory is kept locked by another process";

// The log's files' (log_files.h, pinned_log.h).

// Why an attempt on the log cannot go on while another process holds it (a
// lock or a share mode in the way).
inline constexpr const char* kHeldReason = "held by another process";

// A temporary file of the rewrite could not be removed: its path, the
// system's reason.
inline constexpr std::string_view kTemporaryNotRemovedLine =
    "cannot remove temporary file %s: %s";

#pragma once

#include <string_view>

// The texts on standard error that the POSIX implementation of the platform
// gives, each a whole sentence or a phrase that fills one, with its values
// marked "%s" (FormatText).

// How the utility ended when a signal killed it (fills the runner's line
// on an abnormal end): the signal's name, then its description if any.
inline constexpr std::string_view kKilledBySignal = "killed by signal %s";
inline constexpr std::string_view kKilledBySignalDescribed = "killed by signal %s, %s";

// Where the utility was looked for (fills the runner's line on a failed
// start): the program's name, the directories searched.
inline constexpr std::string_view kLookedForInPath = "\"%s\" in PATH=%s";
inline constexpr std::string_view kLookedForInDefaultPath =
    "\"%s\" in PATH=%s (PATH not set)";

// The failures of standard output and input that end the run: the
// system's reason.
inline constexpr std::string_view kStandardOutputFailed =
    "cannot write to standard output: %s";
inline constexpr std::string_view kStandardInputFailed = "cannot read standard input: %s";

// A user, where a line names one: by name, or by number where the user id
// has no name (UserText).
inline constexpr std::string_view kUserNamed = "user %s";
inline constexpr std::string_view kUserNumbered = "user id %s";

// The claim's (log_claim_posix.cc): reasons why no claim could be made,
// which the caller's line names.

// A claim file this program would not have made that cannot be replaced:
// its path, what it is (kClaimFileDescription), why not.
inline constexpr std::string_view kClaimFileNotOursReason =
    "claim file %s is not one this program made (%s) and cannot be replaced: %s";
// What such a file is: its kind where it is not a regular file (one of the
// kinds below, or none), its owner (UserText), its mode in octal, and its
// number of names where it has more than one (kClaimFileLinks).
inline constexpr std::string_view kClaimFileDescription = "%sowner %s, mode %s%s";
inline constexpr std::string_view kSymbolicLinkKind = "a symbolic link, ";
inline constexpr std::string_view kDirectoryKind = "a directory, ";
inline constexpr std::string_view kOtherKind = "not a regular file, ";
inline constexpr std::string_view kClaimFileLinks = ", %s links";
// Why not, where the file system answers that it cannot swap two names in
// one step.
inline constexpr std::string_view kNoSwapReason =
    "the file system cannot swap files in one step";

// The log's files (log_files_posix.cc, fd_streams.h, name_pin.h).

// Why a load stopped: the log ended before the size it had when opened.
inline constexpr std::string_view kBecameShorterReason = "the file became shorter";

// Why a save cannot go on: its temporary file is not at its name any more.
inline constexpr std::string_view kTemporaryGoneReason =
    "the temporary file was removed or replaced by another process";

// The log was replaced, but its directory not flushed to disk: the log's
// path, the directory's, the system's reason.
inline constexpr std::string_view kDirectoryNotFlushedLine =
    "log file %s was replaced, but its directory %s could not be flushed to disk: %s";

// Why a name is not pinned: a link on its way that the protected_symlinks
// rule does not follow (the link's path, its owner).
inline constexpr std::string_view kLinkNotFollowedReason =
    "symbolic link %s belongs to %s, neither this user nor the owner of its "
    "directory, which others may write (sticky): not followed";

// Why a name is not pinned: a link at its last name leads to nothing (the
// link's path, its text).
inline constexpr std::string_view kLinkToNothingReason =
    "symbolic link %s leads to %s, which does not exist: no log is made through a link";

// Why a name is not pinned: its directory cannot be named.
inline constexpr std::string_view kProcNotMountedReason =
    "/proc is not mounted, so the log's directory cannot be named";

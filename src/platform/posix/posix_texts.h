#pragma once

#include <string_view>

// The texts on standard error that the POSIX implementation of the platform
// alone gives: whole sentences with "%s" marks (FormatText), and reasons.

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

#pragma once

#include <string_view>

// The texts on standard error that the Windows implementation of the
// platform alone gives: reasons, with "%s" marks (FormatText).

// The log's files (log_files_win.cc, handle_streams.h, log_file_basics.h).

// Why the log cannot be loaded or saved: the path leads to no file on a
// disk, or to a directory (the path).
inline constexpr std::string_view kNotAFileReason = "%s is not a file";
inline constexpr std::string_view kIsADirectoryReason = "%s is a directory";

// Why a load stopped: the log ended before the size it had when opened (the
// log's path).
inline constexpr std::string_view kNotReadWholeReason = "cannot read the whole of %s";

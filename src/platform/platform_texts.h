#pragma once

#include <string_view>

// The texts on standard error that both implementations of the platform
// give, each a whole sentence with its values marked (FormatText).

// The claim's (log_claim.h).

// A claim file that this run made could not be removed (the next run on the
// log takes a leftover over, or sweeps it as one of its temporary files):
// the claim file's path, the system's reason.
inline constexpr std::string_view kClaimFileNotRemovedLine =
    "cannot remove claim file %s: %s; the next run on this log takes it over";

// Why a claim file this program did not make cannot be replaced now: its
// directory, where such files are replaced one run at a time, stays locked
// by another process.
inline constexpr const char* kClaimDirectoryLocked =
    "its directory is kept locked by another process";

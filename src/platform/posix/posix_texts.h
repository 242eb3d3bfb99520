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

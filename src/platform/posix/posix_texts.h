#pragma once

#include <string_view>

// The texts of the POSIX implementation of the platform that end up on
// standard error, each a whole clause with its values marked (FormatText).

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

// The claim file changed hands at every attempt: its path.
inline constexpr std::string_view kClaimKeptChangingHandsReason =
    "the claim file %s kept changing hands";

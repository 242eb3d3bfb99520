#pragma once

#include <string_view>

// The driver's own console texts.

inline constexpr std::string_view kTitleLine =
    "Oracle 9iR2 Export-Import utility for FGAC-protected data.";

// Our notice line under the title.
inline constexpr std::string_view kNoticeLine =
    "fgac-expimp 1.0: checks EXEMPT ACCESS POLICY for USERID, runs EXP or IMP, "
    "then cleans its LOG.";

inline constexpr std::string_view kUsageLine1 =
    "Parameters needed to pass are equal to those of \"exp.exe\" and \"imp.exe\"";
inline constexpr std::string_view kUsageLine2 =
    "Your should only add parameter DIRECTION=[EXP|IMP] to set the specific";
inline constexpr std::string_view kUsageLine3 =
    "program mode, e.g. DIRECTION=EXP - for data export.";

inline constexpr std::string_view kBadUserIdMessage =
    "Parameter USERID not specified or incorrect.";

// The switches that ask for help, in the order they are looked for.
inline constexpr std::string_view kHelpSwitches[] = {"/?", "-?",    "/H",
                                                     "-H", "/HELP", "-HELP"};

// The line on standard error when the system runs this program with rights
// other than its user's; nothing else is done.
inline constexpr std::string_view kOthersRightsLine =
    "refused: started with rights other than its user's (set-user-ID, "
    "set-group-ID or file capabilities), it would load the driver library that "
    "the caller's environment names with those rights; install it without them: "
    "nothing was started";

// The line on standard error when the run is aborted by a failure that no
// step turns into a message (a console that can no longer be written, no
// memory left): what failed.
inline constexpr std::string_view kRunAbortedLine = "run aborted: %s";
inline constexpr std::string_view kOutOfMemoryReason = "out of memory";
inline constexpr std::string_view kUnexpectedFailureReason = "unexpected failure";

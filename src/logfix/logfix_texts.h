#pragma once

#include <string_view>

// The log rewrite's own texts and the log texts it looks for.

inline constexpr std::string_view kLogNotSpecifiedMessage = "Log file not specified.";
inline constexpr std::string_view kLogNotProducedMessage = "Log file not produced.";

// Export warnings that are harmless here: a line holding any of them anywhere
// (letter case significant) is dropped.
inline constexpr std::string_view kIgnoredWarnings[] = {
    "EXP-79", "EXP-00079", "EXP-80", "EXP-00080", "EXP-91", "EXP-00091",
};

// The harmless import error: these two lines, next to each other, are dropped.
inline constexpr std::string_view kObjectExistsLine =
    "IMP-00015: following statement failed because the object already exists:";
inline constexpr std::string_view kXmlTypeSynonymLine =
    " \"CREATE PUBLIC SYNONYM \"XMLTYPE\" FOR \"SYS\".\"XMLTYPE\"\"";

// Message prefixes of the database's tools; any of them left in the log
// means the utility's own status line stays.
inline constexpr std::string_view kErrorPrefixes[] = {
    "ORA-", "LFI-", "NID-", "DBV-", "EXP-", "NNF-", "KUP-", "IMP-", "AUD-", "IMG-",
    "VID-", "NZE-", "O2I-", "O2F-", "O2U-", "NNC-", "NNL-", "NNO-", "NPL-", "TNS-",
    "AMD-", "DRG-", "EPC-", "LCD-", "LRM-", "PCF-", "PLS-", "PCC-", "PCB-", "RMAN-",
    "NCR-", "NMP-", "SQL-", "MOD-", "QSM-", "LPX-", "LSX-",
};

inline constexpr std::string_view kExportSuccessLine =
    "Export terminated successfully without warnings.";
inline constexpr std::string_view kImportSuccessLine =
    "Import terminated successfully without warnings.";

// The question asked while the log cannot be read or replaced; no line break
// after it, the reply is typed on the same line.
inline constexpr std::string_view kRetryPrompt =
    "\r\n\r\nLog file is locked by other process.\r\n"
    "Try again? (Y - Yes, N - No, T - Keep trying) ";

// Diagnostics on standard error about a log that cannot be rewritten (each
// followed by the log's path and, for the cause, the system's reason).
inline constexpr std::string_view kCauseLineStart = "cannot rewrite log file ";
inline constexpr std::string_view kCauseLineSeparator = ": ";
inline constexpr std::string_view kGivenUpLineStart = "given up: log file ";
inline constexpr std::string_view kGivenUpLineEnd = " was left as the utility wrote it";
inline constexpr std::string_view kOutOfMemoryReason = "out of memory";
// The line on standard error in place of the one above when standard input
// ended at the question (a batch job's, from /dev/null or NUL): the log's
// path.
inline constexpr std::string_view kInputEndedLine =
    "given up: standard input has ended (or cannot be read), so nobody can answer the "
    "question; log file %s was left as the utility wrote it";

// The line on standard error when the log's name no longer leads to the file
// the utility started with: the start, the log's path, what changed, the end.
inline constexpr std::string_view kNameChangedLineStart = "log file ";
inline constexpr std::string_view kNameLeadsElsewhere =
    " leads elsewhere than when the utility started (a link or directory on its "
    "way was changed)";
inline constexpr std::string_view kNameReplaced =
    " was replaced by another file since the utility started";
inline constexpr std::string_view kNameGone =
    " was removed or renamed since the utility started";
inline constexpr std::string_view kNameChangedLineEnd = "; every file was left as it is";

// The line on standard error when the log cannot be made because its
// directory does not exist: the log's path, the first directory on its way
// that does not exist.
inline constexpr std::string_view kMissingDirectoryLine =
    "the directory of log file %s does not exist (there is no %s): nothing was started";

// The claim's lines on standard error, when the utility must not start
// because this run cannot have the log to itself.

// The log cannot be claimed (or pinned to be claimed): the log's path, the
// reason (PinnedLog::Claim's, or the pin's).
inline constexpr std::string_view kCannotClaimLine =
    "cannot claim log file %s for this run: %s: nothing was started";
// Another run holds the log: the log's path and, where the system names it,
// that run's process id.
inline constexpr std::string_view kHeldByOtherRunLine =
    "log file %s is being written by another run (process %s): nothing was started";
inline constexpr std::string_view kHeldByUnnamedRunLine =
    "log file %s is being written by another run: nothing was started";

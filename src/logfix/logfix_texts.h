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

// The lines on standard error about a log that cannot be rewritten: the
// cause of a failed attempt (the log's path, the system's reason), and
// giving up (the log's path).
inline constexpr std::string_view kCauseLine = "cannot rewrite log file %s: %s";
inline constexpr std::string_view kGivenUpLine =
    "given up: log file %s was left as the utility wrote it";
inline constexpr std::string_view kOutOfMemoryReason = "out of memory";
// The line on standard error in place of the one above when standard input
// ended at the question (a batch job's, from /dev/null or NUL): the log's
// path.
inline constexpr std::string_view kInputEndedLine =
    "given up: standard input has ended (or cannot be read), so nobody can answer the "
    "question; log file %s was left as the utility wrote it";

// The reason of a failed attempt when the log was written after it was
// loaded (by a writer that takes no lock, such as a lingering child of the
// utility): the next attempt loads it again.
inline constexpr std::string_view kWrittenMeanwhileReason =
    "was written by another process while it was being rewritten";

// The lines on standard error when the log's name no longer leads to the
// file the utility started with, one for each way it changed: the log's
// path.
inline constexpr std::string_view kNameLeadsElsewhereLine =
    "log file %s leads elsewhere than when the utility started (a link or directory on "
    "its way was changed); every file was left as it is";
inline constexpr std::string_view kNameReplacedLine =
    "log file %s was replaced by another file since the utility started; every file was "
    "left as it is";
inline constexpr std::string_view kNameGoneLine =
    "log file %s was removed or renamed since the utility started; every file was left "
    "as it is";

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

// The line on standard error when the log made for the utility cannot be
// made: the log's path, the system's reason.
inline constexpr std::string_view kCannotCreateLine =
    "cannot create log file %s for this run: %s: nothing was started";

// The lines on standard error when the log is left because this run cannot
// have written it (the log's path): it could not be examined before the
// utility started, or it is unchanged since.
inline constexpr std::string_view kNotExaminedLine =
    "log file %s could not be examined before the utility started, so whether this run "
    "wrote it is unknown; it was left as it is";
inline constexpr std::string_view kUnchangedLine =
    "log file %s is unchanged since before the utility started, so this run did not "
    "write it; it was left as it is";

// The line on standard error when the utility reported failure by its exit
// status: the status, the log's path.
inline constexpr std::string_view kUtilityFailedLine =
    "the utility ended with exit status %s (terminated unsuccessfully): log file %s was "
    "left as the utility wrote it";

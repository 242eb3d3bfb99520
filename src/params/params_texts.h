#pragma once

#include <string_view>

// Why the parameters refuse a run, as the lines on standard error say it:
// each a whole sentence whose values ("%s") FormatText fills in, and the
// short phrases some of those values are (a place, a count, what a USERID
// lacks, what is wrong in a parameter file's text).

// Where an item stands (WhereItemStands).
inline constexpr std::string_view kInTheArguments = "in the arguments";
inline constexpr std::string_view kInParameterFileOnLine =
    "in parameter file %s on line %s";

// The items that ItemRefusal refuses, each for an argument and for an item of
// a parameter file (its path and line).

inline constexpr std::string_view kPositionalLogonArgumentLine =
    "an argument holds \"/\" or \"@\" but no \"=\": a logon given by position is not "
    "accepted; give USERID=user/password@database";
inline constexpr std::string_view kPositionalLogonFileLine =
    "parameter file %s: an item on line %s holds \"/\" or \"@\" but no \"=\": a logon "
    "given by position is not accepted; give USERID=user/password@database";

inline constexpr std::string_view kNestedParameterFileLine =
    "parameter file %s names another parameter file on line %s: PARFILE is not accepted "
    "inside a parameter file";

inline constexpr std::string_view kFirstArgumentLine =
    "the first argument has no \"=\": the utility would take it for its USERID, and a "
    "logon given by position is not accepted; give USERID=user/password@database";

inline constexpr std::string_view kIncludeArgumentLine =
    "an IFILE argument is not accepted: the parameters of the file it includes are not "
    "read; give them as arguments or in a PARFILE";
inline constexpr std::string_view kIncludeFileLine =
    "parameter file %s includes another file on line %s: IFILE is not accepted inside a "
    "parameter file";

// USERID, PARFILE or IFILE (the first value after the place) before an "="
// inside an item.
inline constexpr std::string_view kInsideArgumentLine =
    "an argument holds %s= inside it, after a blank, comma, parenthesis or quote: the "
    "utility may read it as a parameter of its own; give each parameter as an argument "
    "of its own";
inline constexpr std::string_view kInsideFileLine =
    "parameter file %s: an item on line %s holds %s= inside it, after a blank, comma, "
    "parenthesis or quote outside quotes: the utility may read it as a parameter of its "
    "own; give each parameter as an item of its own or quote the value";
// The same for a shortened name: as written, then the name it shortens.
inline constexpr std::string_view kShortenedInsideArgumentLine =
    "an argument holds %s= inside it, after a blank, comma, parenthesis or quote: a "
    "shortened %s that the utility may read as a parameter of its own; give each "
    "parameter as an argument of its own, with its keyword in full";
inline constexpr std::string_view kShortenedInsideFileLine =
    "parameter file %s: an item on line %s holds %s= inside it, after a blank, comma, "
    "parenthesis or quote outside quotes: a shortened %s that the utility may read as a "
    "parameter of its own; give each parameter as an item of its own or quote the "
    "value, with its keyword in full";

inline constexpr std::string_view kParameterFileNamesNoFileLine =
    "a PARFILE argument names no file";
// The name before an "=" inside the argument.
inline constexpr std::string_view kParameterFileHoldsLine =
    "a PARFILE argument holds %s= inside it: the utility is handed the checked "
    "parameter file in place of the argument; give each parameter as an argument of "
    "its own";

// The keyword as written (with its "=", if any), where it stands, and the
// name it shortens, twice.
inline constexpr std::string_view kShortenedLine =
    "%s %s is a shortened %s, which the utility may read as %s: write the keyword in "
    "full";

inline constexpr std::string_view kQuotedKeywordArgumentLine =
    "an argument holds a keyword in quotes or with a quote inside it: the utility may "
    "read it without the quotes, as a parameter this program does not see; write "
    "keywords without quotes";
inline constexpr std::string_view kQuotedKeywordFileLine =
    "parameter file %s: an item on line %s holds a keyword in quotes or with a quote "
    "inside it: the utility may read it without the quotes, as a parameter this "
    "program does not see; write keywords without quotes";

inline constexpr std::string_view kNonAsciiKeywordArgumentLine =
    "an argument holds a keyword with a character outside ASCII: every keyword of the "
    "utility is ASCII, and which one it may take this for is not known; write keywords "
    "in ASCII letters";
inline constexpr std::string_view kNonAsciiKeywordFileLine =
    "parameter file %s: an item on line %s holds a keyword with a character outside "
    "ASCII: every keyword of the utility is ASCII, and which one it may take this for "
    "is not known; write keywords in ASCII letters";

// A parameter file that cannot be used: its path, then the system's reason,
// or what is wrong with its text (one of the reasons below).
inline constexpr std::string_view kParameterFileUnreadableLine =
    "parameter file %s cannot be read: %s";
inline constexpr std::string_view kParameterFileRefusedLine = "parameter file %s: %s";

// What is wrong with a parameter file's text, naming the line.
inline constexpr std::string_view kLoneCarriageReturnReason =
    "carriage return without a line feed at the end of line %s: the utility may not "
    "end the line there, and a comment would run on over the next line; save the file "
    "with LF or CR LF line ends";
inline constexpr std::string_view kByteOrderMarkReason =
    "starts with a UTF-8 byte order mark; save it as plain text without one";
inline constexpr std::string_view kUnclosedQuoteReason = "unclosed quote on line %s";
inline constexpr std::string_view kNulByteReason = "NUL byte on line %s";
inline constexpr std::string_view kEscapedCloseReason =
    "backslash before a closing quote on line %s: the utility may read it as an "
    "escaped quote";
inline constexpr std::string_view kEscapeReason =
    "backslash outside quotes on line %s before a character other than a letter or "
    "digit: the utility would read it as an escape";
inline constexpr std::string_view kContinuedReason =
    "backslash at the end of line %s: the utility would read it as a line continuation";
inline constexpr std::string_view kContinuedInQuotesReason =
    "backslash at the end of line %s, inside quotes: the utility would read it as a "
    "line continuation";
inline constexpr std::string_view kContinuedInCommentReason =
    "backslash at the end of line %s, in a comment: the utility would read it as a line "
    "continuation and take the next line into the comment";
inline constexpr std::string_view kCloseWithoutOpenReason =
    "\")\" without \"(\" on line %s";
inline constexpr std::string_view kUnclosedParenthesisReason =
    "unclosed parenthesis on line %s";

// The one USERID.
inline constexpr std::string_view kNoUserIdLine =
    "no USERID in the arguments or in a parameter file: give "
    "USERID=user/password@database";
// How many, and where (counted places, below).
inline constexpr std::string_view kSeveralUserIdsLine =
    "USERID is given %s times (%s): exactly one is accepted, the one whose privilege is "
    "checked";
// Where it stands, in each of these.
inline constexpr std::string_view kUserIdWithoutValueLine =
    "USERID %s has no value: give USERID=user/password@database";
inline constexpr std::string_view kPrivilegedLogonLine =
    "USERID %s logs on AS %s: the privilege check cannot connect with that privilege, "
    "and the utility is not run so; log on without AS, as a user who holds EXEMPT "
    "ACCESS POLICY directly";
// ... and what it lacks (below).
inline constexpr std::string_view kNotAWholeLogonLine =
    "USERID %s is not user/password@database: %s";

// What a USERID lacks; the parts are named, never their text.
inline constexpr std::string_view kNoSlashReason = "it has no \"/\"";
inline constexpr std::string_view kNoAtReason = "it has no \"@\" after its \"/\"";
inline constexpr std::string_view kPartEmptyReason = "its %s is empty";
inline constexpr std::string_view kPartsEmptyReason = "its %s are empty";

// Why no log is rewritten when several are named: how many, and where.
inline constexpr std::string_view kSeveralLogsReason =
    "LOG is given %s times (%s): which log the utility wrote is unknown, so none was "
    "rewritten";

// Counted places, joined by ", ": how many stand there, and where.
inline constexpr std::string_view kCountInTheArguments = "%s in the arguments";
inline constexpr std::string_view kCountInParameterFileOnLine =
    "%s in parameter file %s on line %s";
inline constexpr std::string_view kCountInParameterFileOnLines =
    "%s in parameter file %s on lines %s";

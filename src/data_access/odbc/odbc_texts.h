#pragma once

#include <string_view>

// The ODBC backend's texts: the refusals and failures it gives as the
// reasons of its steps, each a whole sentence; every "%s" is filled in by
// FormatText (base/text_format.h), in order.

// No data source of the database's name, and no Oracle driver registered.
// %s: the database part of USERID.
inline constexpr std::string_view kNoOracleDriverRefusal =
    "ODBC data source \"%s\" is not configured and no Oracle ODBC driver (libsqora) is "
    "registered with the driver manager: register Oracle's driver once "
    "(odbc_update_ini.sh "
    "of the Instant Client), or configure the data source";

// No data source, several Oracle drivers and no choice among them.
// %s: the database; how many; their names, quoted; the variable that chooses.
inline constexpr std::string_view kSeveralOracleDriversRefusal =
    "ODBC data source \"%s\" is not configured and %s Oracle ODBC drivers are registered "
    "(%s): choose one with %s=<driver name>";

// The variable names no registered driver.
// %s: the variable; its value; the registered drivers' names, quoted, or "none".
inline constexpr std::string_view kDriverNotRegisteredRefusal =
    "%s names \"%s\", which is not a driver registered with the driver manager "
    "(registered: %s): set it to one of those names, or unset it";
inline constexpr std::string_view kNoDriverRegistered = "none";

// The variable names a driver registered more than once.
// %s: the variable; its value; how many times.
inline constexpr std::string_view kDriverRegisteredTimesRefusal =
    "%s names \"%s\", which is registered %s times: keep one driver of that name, or "
    "name another";

// The chosen driver's library takes no connect identifier this program knows.
// %s: the driver's name; its library; the database.
inline constexpr std::string_view kUnknownLibraryRefusal =
    "ODBC driver \"%s\" (library \"%s\") takes no connect identifier this program knows "
    "how to pass: configure an ODBC data source named \"%s\" instead";

// The chosen driver's Driver64 and Driver name libraries of different kinds.
// %s: the driver's name; its Driver64 library; its Driver library.
inline constexpr std::string_view kTwoKindsRefusal =
    "ODBC driver \"%s\" is registered with libraries of two kinds, Driver64 \"%s\" (the "
    "one the driver manager loads here) and Driver \"%s\": make both name the same "
    "driver's library, or remove one";

// The refusals of a connection string without a data source (see
// odbc_connect_string.h). None of them repeats a value: a value that holds a
// line break would break the one line, and the password is never shown.

// A value that could start a pair of its own. %s: which value (one of the
// four below).
inline constexpr std::string_view kNotPlainRefusal =
    "the %s cannot be passed to the ODBC driver without a data source: it is empty, "
    "holds \";\", \"{\", \"}\", a line break or NUL, or has blanks at its ends";
inline constexpr std::string_view kDriverWhat = "ODBC driver name";
inline constexpr std::string_view kIdentifierWhat = "database part of USERID";
inline constexpr std::string_view kUserWhat = "user name of USERID";
inline constexpr std::string_view kKeywordWhat = "driver's keyword for the database";

inline constexpr std::string_view kPasswordHoldsNulRefusal =
    "the password of USERID holds a NUL byte, which cannot be passed to the ODBC "
    "driver";
inline constexpr std::string_view kDoesNotReadBackRefusal =
    "the ODBC connection string does not read back as it was built; nothing was "
    "connected";

// The text of a failed call, where the driver manager keeps no diagnostic
// record of it. %s: the ODBC function.
inline constexpr std::string_view kNoDiagnosticRecordText =
    "ODBC error: %s failed without a diagnostic record";

// The text of a diagnostic record that carries no message of its own.
// %s: its SQLSTATE; its native code.
inline constexpr std::string_view kDiagnosticStateText =
    "ODBC error SQLSTATE %s, native code %s";

// The backend's own failures, each the reason of a failed step.
inline constexpr std::string_view kNoEnvironmentText =
    "Cannot create an ODBC environment";
inline constexpr std::string_view kDriverListingTooLongText =
    "The ODBC driver manager lists a driver whose name or attributes are too long";
inline constexpr std::string_view kDataSourceTooLongText =
    "The data source name is too long";
inline constexpr std::string_view kUserTooLongText = "The user name is too long";
inline constexpr std::string_view kPasswordTooLongText = "The password is too long";
inline constexpr std::string_view kConnectStringTooLongText =
    "The connection string is too long";
inline constexpr std::string_view kStatementTooLongText = "statement is too long";
inline constexpr std::string_view kBadParameterPositionText = "bad parameter position";
inline constexpr std::string_view kNoRowText = "The query returned no row";
inline constexpr std::string_view kNoNumberText = "The query returned no number";
inline constexpr std::string_view kQueryAfterCloseText =
    "The query was used after its connection closed";

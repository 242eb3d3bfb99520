#pragma once

#include <string_view>

// The privilege check's own texts.

inline constexpr std::string_view kExemptPrivilegeName = "EXEMPT ACCESS POLICY";

// The one statement the check runs; ":P" marks its single parameter "P".
// The view is named with its owner: an object of the login's own called
// USER_SYS_PRIVS must not answer in its place.
inline constexpr std::string_view kPrivilegeQuery =
    "SELECT Count(*) FROM SYS.USER_SYS_PRIVS WHERE privilege = :P";
inline constexpr std::string_view kPrivilegeParameterName = "P";

inline constexpr std::string_view kRefusalPrefix = "User \"";
inline constexpr std::string_view kRefusalMiddle = "\" has no \"";
inline constexpr std::string_view kRefusalSuffix = "\" system privilege.";

inline constexpr std::string_view kCoInitializeFailedMessage =
    "Cannot execute CoInitialize.";

// Stands in the place of the password wherever a component's error text
// repeats it.
inline constexpr std::string_view kPasswordMask = "********";

// The data-access layer's own failures met by the check.
inline constexpr std::string_view kParameterNotFoundText = "Parameter P not found";
inline constexpr std::string_view kUnnamedFailureText =
    "Data access failed without a description";

// The line when the check runs out of its own time. %s: the number of
// seconds.
inline constexpr std::string_view kCheckDeadlineLine =
    "The privilege check did not finish within %s s: nothing was started.";

// The lines on standard error after a check that could not connect, each a
// whole sentence with its values: the database and user as given.
inline constexpr std::string_view kCannotConnectLine =
    "the privilege check could not connect to database \"%s\" as user \"%s\": "
    "nothing was started";
// A library the connection needed that cannot be loaded: the library; or the
// library and the loader's reason.
inline constexpr std::string_view kDriverLibraryMissingLine =
    "the driver library %s does not exist: correct the path of the driver's library "
    "where the driver is registered (odbcinst.ini; \"odbcinst -q -d\" lists the "
    "drivers) or in the data source's Driver line (odbc.ini)";
inline constexpr std::string_view kDriverLibraryUnloadableLine =
    "the driver library %s is there but cannot be loaded: %s; where this names a "
    "library the driver needs, make that library's directory known to the dynamic "
    "linker (a file in /etc/ld.so.conf.d/, then ldconfig) or add it to "
    "LD_LIBRARY_PATH in the job's environment";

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

// The line when the check runs out of its own time: the start, the number
// of seconds, the end.
inline constexpr std::string_view kCheckDeadlineStart =
    "The privilege check did not finish within ";
inline constexpr std::string_view kCheckDeadlineEnd = " s: nothing was started.";

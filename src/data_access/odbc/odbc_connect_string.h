#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The ODBC connection string for a connection without a data source. Pure
// text rules, kept free of OS headers so that they are tested everywhere.
//
// The driver manager splits a connection string at ";" into keyword=value
// pairs, lets a later keyword win, loads whatever library a DRIVER value
// names as a path, and takes a value enclosed in braces as it stands, a "}}"
// inside standing for one "}". So the string is built only from values that
// cannot start a pair of their own, and read back before it is used.

// The four values of a connection without a data source. `keyword` is the
// driver's own keyword for the connect identifier.
struct DriverConnectValues {
  std::string_view driver;
  std::string_view keyword;
  std::string_view identifier;
  std::string_view user;
  std::string_view password;
};

// One keyword=value pair as the driver manager reads it.
struct ConnectAttribute {
  std::string keyword;
  std::string value;
};

// Whether `value` may stand unbraced as a connection-string value and reach
// the driver byte for byte: not empty, no ";", "{", "}", CR, LF or NUL, and
// no blank (or other control character) at either end.
bool IsPlainConnectValue(std::string_view value);

// Whether the logon's connect identifier, user and password can be passed
// without a data source: the identifier and user must be plain values; the
// password may hold anything but NUL. Refused with one line for the operator
// that repeats none of them.
Result<> PassableLogonValues(std::string_view identifier, std::string_view user,
                             std::string_view password);

// "DRIVER=<driver>;<keyword>=<identifier>;UID=<user>;PWD={<password>}", the
// password enclosed in braces with each "}" doubled, so that neither the
// driver manager nor the driver changes any byte of it. Refused, with one
// line for the operator that holds no value, when the driver name,
// identifier or user is not a plain value (IsPlainConnectValue), the keyword
// is not a plain word, the password holds a NUL, or the string does not read
// back (ReadConnectString) to exactly those four keywords with those values.
// The logon's values are judged first, as by PassableLogonValues. The caller
// wipes the string (WipeText) after use.
Result<std::string> BuildDriverConnectString(const DriverConnectValues& values);

// Reads `text` by the driver manager's rules into its pairs, in order, every
// pair kept (a later keyword wins when the caller looks one up). A braced
// value ends at a "}" not doubled, and must be followed by ";" or the end.
// Returns false, leaving `pairs` unspecified, for anything the rules leave
// open: a pair without "=", an empty keyword or pair, a brace in an unbraced
// value, an unclosed brace, or text after a closing brace.
bool ReadConnectString(std::string_view text, std::vector<ConnectAttribute>* pairs);

// Overwrites every byte of `text` with NUL, in a way the compiler keeps,
// then empties it.
void WipeText(std::string& text);

#pragma once

#include <functional>
#include <string>

#include "params/argument_list.h"
#include "params/logon_parts.h"

// The login and the log of a run, taken from everything the utility reads:
// the arguments and the parameter files that PARFILE arguments name.

// Reads the whole parameter file at `path` (used as given; relative to the
// current directory). Throws PlatformError whose text is the reason alone.
using ReadParameterFile = std::function<std::string(const std::string& path)>;

// Which log this run rewrites.
struct LogChoice {
  enum class Kind {
    kNone,     // no LOG anywhere
    kOne,      // exactly one LOG: `path`
    kSeveral,  // more than one: which one the utility wrote is unknown
  };
  Kind kind = Kind::kNone;
  std::string path;    // kOne: the value of that LOG, unchanged
  std::string reason;  // kSeveral: one line for the operator, naming the places
};

struct RunParameters {
  // Empty when the run may go on. Otherwise why the login is refused, as one
  // line for the operator; it never holds a password.
  std::string refusal;
  LogonParts logon;  // the one USERID, all three parts present
  LogChoice log;
};

// Looks at the arguments in order and, at each PARFILE argument, at the items
// of the file it names, read by ReadParameterFile and ParseParameterFile.
// Keywords are compared ignoring case. The run is refused when
// - an argument or item without "=" holds "/" or "@" (a logon given by
//   position, which the utility would take for its USERID);
// - a PARFILE argument names no file, a parameter file cannot be read or
//   parsed, or a parameter file holds PARFILE itself;
// - there is not exactly one USERID (a USERID without "=" counts as one), or
//   that one is not user/password@database with all three parts present.
// Otherwise `logon` comes from that one USERID, and `log` tells how many LOG
// items there are and which one when there is one.
RunParameters ResolveRunParameters(const ArgumentList& args,
                                   const ReadParameterFile& read_parameter_file);

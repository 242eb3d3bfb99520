#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "params/argument_list.h"
#include "params/logon_parts.h"

// The login and the log of a run, taken from everything the utility reads:
// the arguments and the parameter files that PARFILE arguments name.

// Reads the whole parameter file at `path` (used as given; relative to the
// current directory), refusing a file larger than `max_size` bytes without
// reading it whole. A Failure's reason is the system's alone, without the
// path (ReadWholeFile).
using ReadParameterFile =
    std::function<Result<std::string>(const std::string& path, size_t max_size)>;

// The largest parameter file read; a larger one is refused.
inline constexpr size_t kMaxParameterFileSize = 1 << 20;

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

// A PARFILE argument and the file it named, as read and checked. The utility
// is to read these bytes, never the file again.
struct ParameterFileArgument {
  size_t first = 0;     // the index of its first argument
  size_t count = 1;     // how many arguments it takes (PARFILE "=" "x": 3)
  std::string keyword;  // as the operator wrote it, without "-" and blanks
  std::string path;     // the file it named, unchanged
  std::string bytes;    // exactly what was read
};

struct RunParameters {
  LogonParts logon;  // the one USERID, all three parts present
  LogChoice log;
  // Every PARFILE argument, in order.
  std::vector<ParameterFileArgument> parameter_files;
};

// The login and log of a run that may go on, or a Failure whose reason is
// why the run is refused, as one line for the operator (params_texts.h).
// Looks at the arguments in order, read into items by ReadArgumentItems,
// and at each PARFILE item at the items of the file it names, read by
// ReadParameterFile, ParameterTextRefusal and ParseParameterFile. Keywords
// are compared ignoring case. The run is refused at the first item that
// ItemRefusal refuses, where a parameter file cannot be read or parsed, is
// larger than kMaxParameterFileSize or its text is refused, or where there is
// not exactly one USERID (a USERID without "=" counts as one), or that one is
// not user/password@database with all three parts present. Otherwise
// `logon` comes from that one USERID, and `log` tells how many LOG items
// there are and which one when there is one, and `parameter_files` holds what
// each PARFILE argument named and the bytes read. No reason holds the text of
// a USERID value or of an item without "=", and none a password.
Result<RunParameters> ResolveRunParameters(const ArgumentList& args,
                                           const ReadParameterFile& read_parameter_file);

#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "params/parameter_grammar.h"

// The forms of parameters that refuse a run before anything starts: wherever
// the utility could find a USERID, PARFILE or IFILE that this program's
// reading does not, or read a login, file or log this program cannot tell.
// Each rule looks at one item, or one parameter file's text, and nothing
// else; none quotes a value.

// Where an item stands: among the arguments, or on a line of a parameter file.
struct ItemPlace {
  std::string file;  // the PARFILE value as given; empty for an argument
  int line = 0;      // the line of the file the item starts on
  bool first_argument = false;

  bool InFile() const { return !file.empty(); }
};

// "in the arguments", or "in parameter file F on line N" (params_texts.h).
std::string WhereItemStands(const ItemPlace& place);

// Done when `item` may stand at `place`; otherwise the reason is why the
// run is refused, as one line for the operator:
// - an item without "=" that holds "/" or "@" (a logon given by position);
// - PARFILE or IFILE in a parameter file;
// - a first argument without "=" (the utility takes it for its USERID);
// - an IFILE argument;
// - USERID, PARFILE or IFILE before an "=" inside an item
//   (ParameterItem::inner_keywords);
// - a PARFILE argument that names no file or holds more than its file;
// - a keyword, or a name before an "=" inside an item, that is one or more of
//   the leading letters, not all, of USERID, PARFILE, IFILE or LOG (of
//   USERID, PARFILE or IFILE inside an item);
// - a keyword, or such a name inside an item, that holds a quote or a byte
//   outside ASCII, and an item without "=" that is one of the names refused
//   shortened, or a shortened one, in quotes. In a parameter file the quotes
//   are gone, so only a quote inside quotes remains ('"USERID"'=...).
// Keywords are compared ignoring ASCII case.
Result<> ItemRefusal(const ParameterItem& item, const ItemPlace& place);

// Done when the text of a parameter file may be read into items; refused for
// a carriage return not followed by a line feed, which the utility may not
// read as a line end. The reason names the line and is to fill
// kParameterFileRefusedLine.
Result<> ParameterTextRefusal(std::string_view text);

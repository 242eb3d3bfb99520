#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "params/parameter_grammar.h"

// Reads the text of a parameter file by the utility's rules (the policy on
// what it holds, a lone CR among it, is ParameterTextRefusal's):
// - words are separated by blanks, tabs, line breaks (LF, CR LF or CR) and
//   the other bytes 1..32, and read into items by ReadParameterItems (so
//   "KEYWORD = value" and "-KEYWORD=value" are items too);
// - a double or single quote opens a stretch up to the next quote of the
//   same kind on the same line, in which every byte belongs to the word; the
//   quotes themselves are removed;
// - outside quotes, "(" opens a list up to its matching ")"; a list may span
//   lines, and its separators and line breaks belong to the word;
// - outside quotes, "#" starts a comment up to the end of the line;
// - outside quotes, a backslash before an ASCII letter or digit is an
//   ordinary byte (C:\dumps\x.log).
// The items in file order, or a Failure whose reason names what keeps the
// text from being read, and its line: a quote not closed on its
// line, a "(" never closed, a ")" without "(", a NUL byte, a leading UTF-8
// byte order mark, and what the utility reads as an escape or a line
// continuation: outside quotes a backslash before any other byte or at the
// end of a line, inside quotes a backslash right before the closing quote or
// at the end of the line, and in a comment a backslash at its end (blanks
// after it allowed). The end of the text ends a line too. The reason is a
// phrase of params_texts.h, e.g. "unclosed quote on line 3", to fill
// kParameterFileRefusedLine.
Result<std::vector<ParameterItem>> ParseParameterFile(std::string_view text);

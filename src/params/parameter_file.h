#pragma once

#include <string>
#include <string_view>
#include <vector>

// One item of a parameter file: KEYWORD=value, or a text without "=".
struct ParameterItem {
  bool has_equals = false;  // the item held an "=" outside quotes
  std::string keyword;      // the text before that first "=", as written
  std::string value;        // the text after it; the whole item without "="
  int line = 0;             // the line (from 1) on which the item starts
};

// A parameter file as the utility reads it, or what keeps it from being read.
struct ParsedParameterFile {
  std::vector<ParameterItem> items;  // in file order
  std::string error;                 // empty when the whole text was read
};

// Reads the text of a parameter file by the utility's rules:
// - items are separated by blanks, tabs, line breaks (LF, CR LF or CR) and
//   the other bytes 1..32;
// - a double or single quote opens a stretch up to the next quote of the
//   same kind on the same line, in which every byte belongs to the item; the
//   quotes themselves are removed;
// - outside quotes, "(" opens a list up to its matching ")"; a list may span
//   lines, and its separators and line breaks belong to the item;
// - outside quotes, "#" starts a comment up to the end of the line;
// - the keyword is the text before the item's first "=" outside quotes.
// Errors (the items are then not to be used): a quote not closed on its
// line, a "(" never closed, a ")" without "(", a NUL byte, a leading UTF-8
// byte order mark. Each error names the line, e.g. "unclosed quote on line 3".
ParsedParameterFile ParseParameterFile(std::string_view text);

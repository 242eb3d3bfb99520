#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the utility reads "KEYWORD=value" items out of words, the same way on
// its command line (one word per argument) and in its parameter files (words
// separated by blanks and line breaks).

// A word as the utility receives it.
struct ParameterWord {
  std::string text;  // quotes removed
  // `text` with every byte that stood inside quotes replaced by a double
  // quote: what is left of the other bytes is what the utility reads as
  // structure (blanks, "=", "-", commas, parentheses).
  std::string plain;
  // The first "=" that is structure (not quoted, and in a file not inside a
  // list), or npos.
  size_t equals = std::string::npos;
  int line = 0;  // where the word starts: the file's line, or the argument's index
};

// One item: KEYWORD=value, or a word without "=".
struct ParameterItem {
  bool has_equals = false;  // the item has an "=" that is structure
  // The text before that "=" without the blanks around it and without
  // leading "-" (the UNIX style of writing keywords); for an item without
  // "=", the whole item read the same way, which is what it would name.
  std::string keyword;
  std::string value;  // after the "=", leading blanks removed; the whole item without "="
  int line = 0;       // the `line` of the item's first word
  int word_count = 1;  // how many words the item takes ("KEYWORD" "=" "value": 3)
  // Names inside the item that a blank, tab, line break, comma, parenthesis or
  // quote (not quoted itself) stands before and an "=" after (blanks between
  // allowed): the utility may read each as a keyword of its own. A name runs
  // over quotes up to a blank, comma, parenthesis or "=" (U"SERID").
  std::vector<std::string> inner_keywords;
};

// Reads items out of words in order. An item is
// - a word with "=": KEYWORD=value, "KEYWORD = value" or "-KEYWORD=value";
// - a word without "=" followed by a word that starts with "=" (blanks
//   before it allowed): "KEYWORD" "=value" or "KEYWORD" "=" "value";
// - a word without "=" and not followed by one that starts with "=".
// An "=" with nothing after it takes the next word as its value when that
// word has no "=" and is not itself followed by a word that starts with "=".
std::vector<ParameterItem> ReadParameterItems(const std::vector<ParameterWord>& words);

// The program's arguments read as the utility reads its command line: one
// word per argument, every byte of it structure; a word's line is its index.
std::vector<ParameterItem> ReadArgumentItems(const std::vector<std::string>& arguments);

// A blank, tab or line break: the bytes 1..32.
bool IsParameterBlank(char c);

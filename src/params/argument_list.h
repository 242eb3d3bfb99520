#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's arguments in command-line order, without the program's name.
// Lookups compare whole texts and ignore letter case; they never match a
// prefix. Indices run from 0; a lookup that finds nothing answers -1.
class ArgumentList {
 public:
  void Add(std::string text);
  int Count() const;
  const std::string& At(int index) const;

  // The first entry whose whole text matches `text`.
  int FindText(std::string_view text) const;

  // The first entry holding "=" whose name part (the text before its first
  // "=") matches `name`. Entries without "=" have no name part.
  int FindName(std::string_view name) const;

  // The text after the first "=" of the entry FindName finds; empty when there
  // is none.
  std::string ValueOf(std::string_view name) const;

  // Removes the entry; the ones behind it move up by one.
  void RemoveAt(int index);

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

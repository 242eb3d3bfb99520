#include "params/privileged_logon.h"

#include <string>

#include "base/case_fold.h"
#include "base/text_format.h"
#include "params/params_texts.h"

namespace {

constexpr std::string_view kPrivileges[] = {"SYSDBA",    "SYSOPER", "SYSASM",
                                            "SYSBACKUP", "SYSDG",   "SYSKM"};
constexpr std::string_view kAs = "AS";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void TrimEnd(std::string_view& text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
}

// Removes the last word of `text` (no blanks at its end) and returns it.
std::string_view TakeLastWord(std::string_view& text) {
  size_t start = text.size();
  while (start > 0 && !IsBlank(text[start - 1])) --start;
  std::string_view word = text.substr(start);
  text.remove_suffix(word.size());
  return word;
}

}  // namespace

std::string_view PrivilegedLogon(std::string_view database) {
  std::string_view rest = database;
  TrimEnd(rest);
  std::string_view privilege = TakeLastWord(rest);
  size_t blanks = rest.size();
  TrimEnd(rest);
  if (blanks == rest.size()) return std::string_view();  // no blank before it
  // "AS" is a word of its own: at the start, or after a blank.
  if (!EqualsIgnoringCase(TakeLastWord(rest), kAs)) return std::string_view();
  for (std::string_view known : kPrivileges) {
    if (EqualsIgnoringCase(privilege, known)) return known;
  }
  return std::string_view();
}

std::string PrivilegedLogonRefusal(std::string_view where, std::string_view privilege) {
  return FormatText(kPrivilegedLogonLine, {where, privilege});
}

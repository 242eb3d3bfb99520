// Reading parameter files by the utility's rules: items, quotes, comments,
// lists over lines, keyword case, and the texts that cannot be read.

#include "params/parameter_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// An item written as "line:keyword=value", or "line:value" without "=".
std::string Show(const ParameterItem& item) {
  std::string text = std::to_string(item.line) + ":";
  if (item.has_equals) text += item.keyword + "=";
  return text + item.value;
}

std::vector<std::string> Items(const std::string& text) {
  Result<std::vector<ParameterItem>> parsed = ParseParameterFile(text);
  EXPECT_EQ(parsed.reason(), "") << text;
  std::vector<std::string> shown;
  if (!parsed.ok()) return shown;
  for (const ParameterItem& item : *parsed) shown.push_back(Show(item));
  return shown;
}

TEST(ParseParameterFileTest, Items) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {" \t\r\n\n", {}},
      {"USERID=a/b@c FILE=x.dmp\n  log=y.log\t",
       {"1:USERID=a/b@c", "1:FILE=x.dmp", "2:log=y.log"}},
      // Keywords keep their case; the value is everything after the first "=".
      {"UsErId=a/b@c=d", {"1:UsErId=a/b@c=d"}},
      {"LOG=", {"1:LOG="}},
      // Quotes of either kind are removed; inside them every byte counts.
      {"LOG=\"C:\\My Logs\\x.log\" QUERY='where a = \"b\" # not a comment'",
       {"1:LOG=C:\\My Logs\\x.log", "1:QUERY=where a = \"b\" # not a comment"}},
      {"file=\"a b\".dmp 'USERID'=x \"a=b\"=c",
       {"1:file=a b.dmp", "1:USERID=x", "1:a=b=c"}},
      // An empty quoted word after "=" is that item's (empty) value.
      {"x=\"\" ''", {"1:x="}},
      // Comments run to the end of the line, also right after an item.
      {"# USERID=hidden/pw@db\nFILE=x # USERID=y/z@w\nLOG=y#z\n# last",
       {"2:FILE=x", "3:LOG=y"}},
      {"# it's a comment with a quote and a (\nA=1", {"2:A=1"}},
      // A backslash in a comment is harmless where it does not end the line.
      {"# dumps go to C:\\dumps\\ then \\x\r\nA=1 # \\ \\# x\nB=2", {"2:A=1", "3:B=2"}},
      // A list spans lines; its separators stay, comments in it go.
      {"TABLES=(emp,\n  dept, # old\n bonus) LOG=x",
       {"1:TABLES=(emp,\n  dept, \n bonus)", "3:LOG=x"}},
      {"T=(a,(b,c),'d)')", {"1:T=(a,(b,c),d))"}},
      // LF, CR LF and CR all end lines.
      {"a=1\r\nb=2\rc=3\n\nd=4", {"1:a=1", "2:b=2", "3:c=3", "5:d=4"}},
      // Items without "=".
      {"scott/tiger@db USERID", {"1:scott/tiger@db", "1:USERID"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Items(c.text), c.items) << c.text;
  }
}

std::string Escape(int line) {
  return "backslash outside quotes on line " + std::to_string(line) +
         " before a character other than a letter or digit: the utility would read it "
         "as an escape";
}

// A backslash ending line `line` (`where` on the line: "", ", in a comment"
// or ", inside quotes").
std::string Continued(int line, const std::string& where) {
  return "backslash at the end of line " + std::to_string(line) + where +
         ": the utility would read it as a line continuation" +
         (where == ", in a comment" ? " and take the next line into the comment" : "");
}

std::string EscapedQuote(int line) {
  return "backslash before a closing quote on line " + std::to_string(line) +
         ": the utility may read it as an escaped quote";
}

TEST(ParseParameterFileTest, TextsThatCannotBeRead) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"USERID=\"a/b@c\nLOG=x\"", "unclosed quote on line 1"},
      {"a=1\r\nb='x", "unclosed quote on line 2"},
      {"a=1\nb=\"x'", "unclosed quote on line 2"},
      {"T=(a,'b\n)", "unclosed quote on line 1"},
      {"TABLES=(a,\nb\n", "unclosed parenthesis on line 1"},
      {"x=1\nT=(a,(b)\n", "unclosed parenthesis on line 2"},
      {"T=(a, # )\n", "unclosed parenthesis on line 1"},
      {"a=b)\n", "\")\" without \"(\" on line 1"},
      {"a=1\nb=2\0"s, "NUL byte on line 2"},
      {"a='x\0'"s, "NUL byte on line 1"},
      {"\n\n\0"s, "NUL byte on line 3"},
      {"\xEF\xBB\xBFUSERID=a/b@c",
       "starts with a UTF-8 byte order mark; save it as plain text without one"},
      // Backslashes the utility reads as escapes: outside quotes before
      // anything but an ASCII letter or digit, at the end of a line, or right
      // before a closing quote.
      {"FILE=x\\#\nUSERID=a/b@c", Escape(1)},
      {"a=1\nFILE=x\\' USERID=a/b@c '", Escape(2)},
      {"T=(a,\n\\\\b)", Escape(2)},
      {"LOG=C:\\\xE9t\xE9.log", Escape(1)},
      {"LOG=a\\ b", Escape(1)},
      {"LOG=a\\\nUSERID=a/b@c", Continued(1, "")},
      {"a=1\r\nLOG=a\\\r\n", Continued(2, "")},
      {"LOG=a\\", Continued(1, "")},
      // A backslash ending a comment continues the comment over the line
      // break: the next line (here a login) is never read by the utility.
      {"# nightly export \\\nUSERID=a/b@c", Continued(1, ", in a comment")},
      {"FILE=x\r\n# nightly export \\\r\nUSERID=a/b@c", Continued(2, ", in a comment")},
      {"A=1 #\\\rUSERID=a/b@c", Continued(1, ", in a comment")},
      {"# x \\ \t\nUSERID=a/b@c", Continued(1, ", in a comment")},
      {"# x \\\\\nUSERID=a/b@c", Continued(1, ", in a comment")},
      {"T=(a, # list \\\n b)\nUSERID=a/b@c", Continued(1, ", in a comment")},
      {"A=1\n# last \\", Continued(2, ", in a comment")},
      // ... and inside quotes, where the line may not end anyway.
      {"Q='a\\\nUSERID=a/b@c'", Continued(1, ", inside quotes")},
      {"A=1\r\nQ=\"a \\\r\nb\"", Continued(2, ", inside quotes")},
      {"Q=\"a\\", Continued(1, ", inside quotes")},
      {"\nQ=\"a\\\" USERID=x \"", EscapedQuote(2)},
      {"Q='\\'", EscapedQuote(1)},
  };
  for (const Case& c : cases) {
    Result<std::vector<ParameterItem>> parsed = ParseParameterFile(c.text);
    EXPECT_EQ(parsed.reason(), c.error) << c.text;
    EXPECT_FALSE(parsed.ok()) << c.text;
  }
}

}  // namespace

// Reading KEYWORD=value items the way the utility does, on the command line
// and in parameter files: blanks around "=", leading "-", values in the next
// word, and the names inside an item that the utility may read as keywords.

#include "params/parameter_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/parameter_file.h"

namespace {

// An item written as "line:keyword=value", or "line:keyword|value" without
// "=", followed by " [name,name]" for its inner keywords.
std::string Show(const ParameterItem& item) {
  std::string text = std::to_string(item.line) + ":" + item.keyword +
                     (item.has_equals ? "=" : "|") + item.value;
  if (!item.inner_keywords.empty()) {
    text += " [";
    for (size_t k = 0; k < item.inner_keywords.size(); ++k) {
      text += (k > 0 ? "," : "") + item.inner_keywords[k];
    }
    text += "]";
  }
  return text;
}

std::vector<std::string> ShowAll(const std::vector<ParameterItem>& items) {
  std::vector<std::string> shown;
  for (const ParameterItem& item : items) shown.push_back(Show(item));
  return shown;
}

TEST(ReadArgumentItemsTest, Items) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> items;
  } cases[] = {
      {{}, {}},
      {{"USERID=a/b@c", "FULL=Y"}, {"0:USERID=a/b@c", "1:FULL=Y"}},
      // Blanks around "=", in one argument or over several.
      {{"USERID = a/b@c"}, {"0:USERID=a/b@c"}},
      {{" \tLOG\t=  x.log"}, {"0:LOG=x.log"}},
      {{"USERID", "=", "a/b@c", "FILE=x"}, {"0:USERID=a/b@c", "3:FILE=x"}},
      {{"USERID=", "a/b@c"}, {"0:USERID=a/b@c"}},
      {{"USERID", "=a/b@c"}, {"0:USERID=a/b@c"}},
      {{"USERID", " = a/b@c"}, {"0:USERID=a/b@c"}},
      {{"FILE=x", "LOG", "=", "y.log"}, {"0:FILE=x", "1:LOG=y.log"}},
      // A value word is taken only when it is no item of its own.
      {{"LOG=", "USERID=a/b@c"}, {"0:LOG=", "1:USERID=a/b@c"}},
      {{"LOG=", "USERID", "=a/b@c"}, {"0:LOG=", "1:USERID=a/b@c"}},
      {{"LOG="}, {"0:LOG="}},
      {{"USERID", "="}, {"0:USERID="}},
      // UNIX-style keywords.
      {{"-USERID=a/b@c", "-log", "=x"}, {"0:USERID=a/b@c", "1:log=x"}},
      {{"--parfile = p.par"}, {"0:parfile=p.par"}},
      // The value keeps everything after the first "=", trailing blanks too.
      {{"QUERY=where a = 1 ", "LOG=C:\\My Logs\\x.log"},
       {"0:QUERY=where a = 1  [a]", "1:LOG=C:\\My Logs\\x.log"}},
      // List pieces over two arguments.
      {{"TABLES=(EMP,", "DEPT)"}, {"0:TABLES=(EMP,", "1:DEPT)|DEPT)"}},
      // Words without "=".
      {{"scott/tiger@db", "-x"}, {"0:scott/tiger@db|scott/tiger@db", "1:x|-x"}},
      // Names before "=" inside an argument, after a blank, tab, line break,
      // comma, parenthesis or quote (with "-" between allowed).
      {{"FILE=x USERID=a/b@c"}, {"0:FILE=x USERID=a/b@c [USERID]"}},
      {{"FILE=x,userid =a/b@c"}, {"0:FILE=x,userid =a/b@c [userid]"}},
      {{"TABLES=(PARFILE=p)"}, {"0:TABLES=(PARFILE=p) [PARFILE]"}},
      {{"Q=\"IFILE=y\""}, {"0:Q=\"IFILE=y\" [IFILE]"}},
      {{"F=x\n-USERID=y"}, {"0:F=x\n-USERID=y [USERID]"}},
      // A name runs over quotes, and another starts after each quote that no
      // quote follows.
      {{"F=x\t'a'b=c"}, {"0:F=x\t'a'b=c ['a'b,a'b,b]"}},
      {{"F=x,\"US\"ERID=c", "\"USERID\"=c"},
       {"0:F=x,\"US\"ERID=c [\"US\"ERID,US\"ERID,ERID]", "1:\"USERID\"=c [USERID\"]"}},
      {{"FILE x USERID=y"}, {"0:FILE x USERID=y [USERID]"}},
      // ... also when the "=" starts the next argument.
      {{"FILE=x USERID", "=y"}, {"0:FILE=x USERID [USERID]", "1:=y"}},
      {{"x USERID", "=y"}, {"0:x USERID=y [USERID]"}},
      // Shortened keywords are read like any other, as items and inside one.
      {{"U = a/b@c", "-PARF", "=", "p", "l=x"}, {"0:U=a/b@c", "1:PARF=p", "4:l=x"}},
      {{"FILE=x USE=y,If =z"}, {"0:FILE=x USE=y,If =z [USE,If]"}},
      // Not names before "=": glued to other text, or followed by other text.
      {{"FILE=USERID=y", "Q=a.USERID=5", "Q=xUSERID=5", "Q=(USERID x)"},
       {"0:FILE=USERID=y", "1:Q=a.USERID=5", "2:Q=xUSERID=5", "3:Q=(USERID x)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowAll(ReadArgumentItems(c.args)), c.items)
        << (c.args.empty() ? "" : c.args[0]);
  }
}

// The same reading in a parameter file, where blanks and line breaks end
// words and quoted bytes are never structure.
TEST(ReadParameterFileItemsTest, Items) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"USERID = a/b@c\nLOG =x.log FILE= y.dmp",
       {"1:USERID=a/b@c", "2:LOG=x.log", "2:FILE=y.dmp"}},
      {"USERID\n=\na/b@c", {"1:USERID=a/b@c"}},
      {"-userid=a/b@c -LOG = x", {"1:userid=a/b@c", "1:LOG=x"}},
      // Quoted: neither "=" nor blanks nor names inside quotes are structure.
      {"QUERY=\"where userid=5\" LOG=' x'", {"1:QUERY=where userid=5", "1:LOG= x"}},
      {"Q='a'USERID=5", {"1:Q=aUSERID=5 [USERID]"}},
      // A name runs over quoted bytes; none starts inside a quoted stretch.
      {"F=x,\"US\"ERID=c Q='a'\"b\"IFILE=d Q=x,'aU'=e",
       {"1:F=x,USERID=c [USERID,ERID]", "1:Q=abIFILE=d [IFILE]", "1:Q=x,aU=e [aU]"}},
      {"'USERID'=x \"a=b\" = c", {"1:USERID=x", "1:a=b=c"}},
      // Shortened keywords too; inside quotes they are part of a value.
      {"Use = a/b@c\n-L=x # LO=y\nQ='x u=1' F=(a, PARF=p)",
       {"1:Use=a/b@c", "2:L=x", "3:Q=x u=1", "3:F=(a, PARF=p) [PARF]"}},
      // Outside quotes a comma or parenthesis may start another keyword.
      {"FILE=x,USERID=a/b@c", {"1:FILE=x,USERID=a/b@c [USERID]"}},
      {"TABLES=(emp,\n  PARFILE = p) LOG=x",
       {"1:TABLES=(emp,\n  PARFILE = p) [PARFILE]", "2:LOG=x"}},
      // Backslashes before letters and digits are ordinary bytes.
      {"LOG=C:\\dumps\\x.log FILE=D:\\1\\y.dmp",
       {"1:LOG=C:\\dumps\\x.log", "1:FILE=D:\\1\\y.dmp"}},
      {"LOG='C:\\a #\\b!' x=\"\\\\b\"", {"1:LOG=C:\\a #\\b!", "1:x=\\\\b"}},
  };
  for (const Case& c : cases) {
    Result<std::vector<ParameterItem>> parsed = ParseParameterFile(c.text);
    EXPECT_EQ(parsed.reason(), "") << c.text;
    EXPECT_EQ(ShowAll(*parsed), c.items) << c.text;
  }
}

}  // namespace

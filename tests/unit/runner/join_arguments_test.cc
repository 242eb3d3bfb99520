#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "params/argument_list.h"
#include "runner/join_arguments.h"

namespace {

// The standard Windows splitting of a command line into an argument vector,
// as the Microsoft C runtime and CommandLineToArgvW do it, written here on its
// own so that the joining is checked against the rules and not against itself:
// - the program name runs to the first blank or tab, or, when it starts with
//   a quote, to the next quote (no backslash rules there);
// - arguments are separated by blanks and tabs outside quotes;
// - 2n backslashes before a quote give n backslashes and the quote opens or
//   closes a quoted part; 2n+1 backslashes give n backslashes and a literal
//   quote; backslashes before anything else are literal;
// - inside a quoted part, "" gives a literal quote and the part goes on.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> argv;
  const size_t n = line.size();
  size_t i = 0;
  std::string name;
  if (i < n && line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') name.push_back(line[i++]);
    if (i < n) ++i;
  } else {
    while (i < n && line[i] != ' ' && line[i] != '\t') name.push_back(line[i++]);
  }
  argv.push_back(name);

  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}

ArgumentList ListOf(const std::vector<std::string>& entries) {
  ArgumentList args;
  for (const std::string& e : entries) args.Add(e);
  return args;
}

// Splitting "EXP " + joined text must give back the program and every entry.
void ExpectRoundTrip(const std::vector<std::string>& entries) {
  std::string line = "EXP " + JoinArguments(ListOf(entries));
  std::vector<std::string> expected = {"EXP"};
  expected.insert(expected.end(), entries.begin(), entries.end());
  EXPECT_EQ(SplitWindowsCommandLine(line), expected) << "command line: [" << line << "]";
}

TEST(WindowsSplitterTest, FollowsTheBackslashAndQuoteRules) {
  // Known splittings, so the reference itself is trustworthy.
  struct Case {
    std::string_view line;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {R"(P a b)", {"P", "a", "b"}},
      {R"(P "a b" c)", {"P", "a b", "c"}},
      {R"(P a\\b)", {"P", R"(a\\b)"}},
      {R"(P "a\\" b)", {"P", R"(a\)", "b"}},
      {R"(P a\"b)", {"P", R"(a"b)"}},
      {R"(P a\\\"b)", {"P", R"(a\"b)"}},
      {R"(P a\\\\"b c")", {"P", R"(a\\b c)"}},
      {R"(P N="x y"z)", {"P", "N=x yz"}},
      {R"("C:\a b\P.exe" x)", {R"(C:\a b\P.exe)", "x"}},
      {"P \"a\tb\"\tc", {"P", "a\tb", "c"}},
      {R"(P "a""b")", {"P", R"(a"b)"}},
      {"P  x  ", {"P", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.argv) << c.line;
  }
}

TEST(JoinArgumentsTest, QuotesOnlyWhatTheWindowsRulesWouldSplit) {
  struct Case {
    std::vector<std::string> entries;
    std::string joined;
  };
  const Case cases[] = {
      // Nothing to quote: taken unchanged, one blank between entries.
      {{"ab", "cd", "ef"}, "ab cd ef"},
      {{"USERID=scott/tiger@db", "DIRECTION=IMP"}, "USERID=scott/tiger@db DIRECTION=IMP"},
      {{R"(FILE=C:\dumps\)"}, R"(FILE=C:\dumps\)"},
      {{"NAME="}, "NAME="},
      {{"T=\xe9t\xe9\xff"}, "T=\xe9t\xe9\xff"},  // bytes of 128 and above do not count
      {{"DEL=\x7f"}, "DEL=\x7f"},
      // A blank in the value: only the value is quoted.
      {{R"(LOG=C:\My Logs\x.log)"}, R"(LOG="C:\My Logs\x.log")"},
      {{"ab", "c d", "ef"}, R"(ab "c d" ef)"},
      {{"NAME= "}, R"(NAME=" ")"},
      {{"A=b=c d"}, R"(A="b=c d")"},  // the name ends at the first "="
      {{"=x y"}, R"(="x y")"},
      {{"T=\xe9 \xe9"}, "T=\"\xe9 \xe9\""},
      // Tabs and other control characters count like blanks.
      {{"a\tb"}, "\"a\tb\""},
      {{"V=a\nb"}, "V=\"a\nb\""},
      {{"V=\x01"}, "V=\"\x01\""},
      // No "=", or a blank in the name: the whole entry is quoted.
      {{" "}, R"(" ")"},
      {{"ab  cd"}, R"("ab  cd")"},
      {{"my name=x"}, R"("my name=x")"},
      {{"my\tname=x y"}, "\"my\tname=x y\""},
      // Backslashes right before the closing quote are doubled, others kept.
      {{R"(FILE=C:\my dumps\)"}, R"(FILE="C:\my dumps\\")"},
      {{R"(D=a b\\)"}, R"(D="a b\\\\")"},
      {{R"(x y\)"}, R"("x y\\")"},
      {{R"(P=a\ b)"}, R"(P="a\ b")"},
      {{R"(P=\\srv\share x\f)"}, R"(P="\\srv\share x\f")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinArguments(ListOf(c.entries)), c.joined);
    ExpectRoundTrip(c.entries);
  }
}

TEST(JoinArgumentsTest, EveryEntryComesBackWhole) {
  // Lists mixing the awkward pieces, in every combination a seeded generator
  // finds: blanks, tabs, backslashes (also at the end and before "="),
  // "=" signs and high bytes.
  const char alphabet[] = {'a', 'Z', ' ', '\t', '\\', '=', '/', '\xe9', '\x01', '\n'};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> length(1, 8);
  std::uniform_int_distribution<int> count(1, 4);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::string> entries(count(random));
    for (std::string& e : entries) {
      int len = length(random);
      for (int k = 0; k < len; ++k) e.push_back(alphabet[pick(random)]);
    }
    ExpectRoundTrip(entries);
    if (HasFailure()) break;
  }
}

TEST(JoinArgumentsTest, SecondDirectionAndPathsWithBlanksSurvive) {
  ExpectRoundTrip({"USERID=system/manager@orcl", R"(LOG=C:\Program Files\logs\exp 1.log)",
                   "DIRECTION=IMP", R"(FILE=\\server\share\dump dir\)", "FULL=Y"});
}

}  // namespace

#include "driver/collect_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string raw;
  Pieces pieces;
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) {
  EXPECT_EQ(SplitCommandLine(GetParam().raw), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SplitCommandLineTest,
    testing::Values(
        SplitCase{"plain", "prog a b", {"prog", "a", "b"}},
        SplitCase{"runs_of_separators", "  prog \t a\t\t  b  ", {"prog", "a", "b"}},
        SplitCase{"control_characters_separate",
                  "p\x01"
                  "a\x1f"
                  "b\x20"
                  "c",
                  {"p", "a", "b", "c"}},
        SplitCase{
            "quoted_blanks", "p \"C:\\My Logs\\x.log\"", {"p", "C:\\My Logs\\x.log"}},
        SplitCase{
            "quoted_stretch_inside", "p LOG=\"a b\"c \"d\"e", {"p", "LOG=a bc", "de"}},
        SplitCase{"backslash_is_ordinary", "p a\\\"b c\"", {"p", "a\\b c"}},
        SplitCase{"pairs_at_start_vanish", "p \"\"\"\"abc x", {"p", "abc", "x"}},
        SplitCase{"pairs_alone_give_no_entry", "p \"\" x", {"p", "x"}},
        SplitCase{"pairs_then_separator", "p \"\"  \"\"\tx", {"p", "x"}},
        SplitCase{"pair_inside_is_empty_stretch", "p a\"\"b", {"p", "ab"}},
        SplitCase{"lone_quote_at_end_stops", "p a \"", {"p", "a"}},
        SplitCase{"pair_at_end_stops", "p a \"\"", {"p", "a"}},
        SplitCase{"three_quotes_at_end", "p a \"\"\"", {"p", "a"}},
        SplitCase{"unclosed_quote_takes_rest", "p \"a  b\tc", {"p", "a  b\tc"}},
        SplitCase{"quoted_blank_only", "p \" \" x", {"p", " ", "x"}},
        SplitCase{"bytes_above_127",
                  "p \xe4\xf6=\xff\x81 \x80",
                  {"p", "\xe4\xf6=\xff\x81", "\x80"}},
        SplitCase{"empty_line", "", {}}, SplitCase{"blank_line", " \t ", {}},
        SplitCase{"quoted_program_name",
                  "\"C:\\Program Files\\x.exe\" a",
                  {"C:\\Program Files\\x.exe", "a"}}),
    [](const testing::TestParamInfo<SplitCase>& info) {
      return std::string(info.param.name);
    });

TEST(SplitCommandLineTest, NoPieceIsEmptyOrHoldsAQuote) {
  for (const char* raw :
       {"a \"\" \"b\"\"\" \"\"\"\"", "\"\"\"\"\"", "x\"\"\"\" y", "\" \"\" \""}) {
    for (const std::string& piece : SplitCommandLine(raw)) {
      EXPECT_FALSE(piece.empty()) << raw;
      EXPECT_EQ(piece.find('"'), std::string::npos) << raw;
    }
  }
}

TEST(CollectArgumentsTest, RawLineDropsTheProgramName) {
  CommandLine line;
  line.is_raw = true;
  line.raw = "\"C:\\x y\\fgac-expimp.exe\"  DIRECTION=EXP \"LOG=a b\"";
  ArgumentList args = CollectArguments(line);
  ASSERT_EQ(args.Count(), 2);
  EXPECT_EQ(args.At(0), "DIRECTION=EXP");
  EXPECT_EQ(args.At(1), "LOG=a b");
}

TEST(CollectArgumentsTest, ShellPiecesSkipEmptyOnes) {
  CommandLine line;
  // "$EMPTY" in a script: nothing after it may be lost.
  line.pieces = {"fgac-expimp", "", "a", "b c", "", "", "d", ""};
  ArgumentList args = CollectArguments(line);
  ASSERT_EQ(args.Count(), 3);
  EXPECT_EQ(args.At(0), "a");
  EXPECT_EQ(args.At(1), "b c");
  EXPECT_EQ(args.At(2), "d");

  line.pieces = {"fgac-expimp", "", ""};
  EXPECT_EQ(CollectArguments(line).Count(), 0);

  line.pieces = {"fgac-expimp"};
  EXPECT_EQ(CollectArguments(line).Count(), 0);
  line.pieces = {};
  EXPECT_EQ(CollectArguments(line).Count(), 0);
}

}  // namespace

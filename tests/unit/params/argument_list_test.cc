#include "params/argument_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ArgumentList Make(std::initializer_list<const char*> entries) {
  ArgumentList list;
  for (const char* e : entries) list.Add(e);
  return list;
}

TEST(ArgumentListTest, FindTextMatchesWholeTextIgnoringCaseOnly) {
  ArgumentList list = Make({"/help", "-h", "x=1", "-H"});
  struct Case {
    const char* text;
    int index;
  } cases[] = {
      {"/HELP", 0}, {"/Help", 0}, {"-H", 1},
      {"-h", 1},    {"/H", -1},    // "/help" only begins with it
      {"x", -1},                   // no prefix match of "x=1"
      {"X=1", 2},   {"x=1 ", -1},  // a blank is never disregarded
  };
  for (const Case& c : cases) EXPECT_EQ(list.FindText(c.text), c.index) << c.text;
}

TEST(ArgumentListTest, FindNameLooksAtTheTextBeforeTheFirstEquals) {
  ArgumentList list =
      Make({"DIRECTION", "direction =exp", "LOG=a=b", "Direction=imp", "log=second"});
  EXPECT_EQ(list.FindName("DIRECTION"), 3);  // entry 0 has no "=", entry 1 a blank
  EXPECT_EQ(list.FindName("log"), 2);
  EXPECT_EQ(list.FindName("LO"), -1);
  EXPECT_EQ(list.FindName("USERID"), -1);
  EXPECT_EQ(list.ValueOf("LOG"), "a=b");  // further "=" belong to the value
  EXPECT_EQ(list.ValueOf("direction"), "imp");
  EXPECT_EQ(list.ValueOf("USERID"), "");
}

TEST(ArgumentListTest, ValueOfAnEntryEndingInEqualsIsEmpty) {
  ArgumentList list = Make({"LOG=", "LOG=later"});
  EXPECT_EQ(list.FindName("LOG"), 0);
  EXPECT_EQ(list.ValueOf("LOG"), "");
}

TEST(ArgumentListTest, RemoveAtMovesLaterEntriesUp) {
  ArgumentList list = Make({"a", "b", "c"});
  list.RemoveAt(1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0), "a");
  EXPECT_EQ(list.At(1), "c");
  EXPECT_THROW(list.RemoveAt(2), std::out_of_range);
  EXPECT_THROW(list.At(-1), std::out_of_range);
}

TEST(ArgumentListTest, CaseFoldingLeavesBytesAbove127Alone) {
  ArgumentList list = Make({"\xe4=1"});
  EXPECT_EQ(list.FindName("\xc4"), -1);
  EXPECT_EQ(list.FindName("\xe4"), 0);
}

}  // namespace

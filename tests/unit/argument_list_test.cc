#include "driver/argument_list.h"

#include <gtest/gtest.h>

namespace {

ArgumentList Make(std::initializer_list<const char*> entries) {
  ArgumentList list;
  for (const char* e : entries) list.Add(e);
  return list;
}

TEST(ArgumentListTest, FindTextMatchesWholeTextIgnoringCase) {
  ArgumentList list = Make({"/help", "-h", "x=1"});
  EXPECT_EQ(list.FindText("/HELP"), 0);
  EXPECT_EQ(list.FindText("-H"), 1);
  EXPECT_EQ(list.FindText("/H"), -1);  // "/help" is not a match for "/H"
  EXPECT_EQ(list.FindText("x"), -1);
}
}  // namespace

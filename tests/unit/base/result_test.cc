#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// A system that answers a failure without a text must not read as success.
TEST(ResultTest, AFailureWithoutATextIsStillAFailure) {
  Result<> done;
  Result<> failed = Fail("");
  Result<int> no_number = Fail("");
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(no_number.ok());
  EXPECT_THROW((void)no_number.value(), std::bad_optional_access);
}

TEST(ResultTest, CarriesAValueOrTheReasonWhole) {
  Result<std::string> named = std::string("a\0b", 3);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(*named, std::string("a\0b", 3));
  EXPECT_TRUE(named.reason().empty());

  Result<std::string> refused = Fail("held by another process");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(), "held by another process");
}

TEST(ResultTest, HandsOnAValueThatCanOnlyMove) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return Fail("no");
    return std::make_unique<int>(7);
  };
  Result<std::unique_ptr<int>> made = make(true);
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);
  EXPECT_EQ(make(false).reason(), "no");
}

}  // namespace

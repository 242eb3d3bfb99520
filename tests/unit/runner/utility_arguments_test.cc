// The utility is handed copies of the parameter files as they were read, in
// place of the operator's PARFILE arguments.

#include "runner/utility_arguments.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "params/run_parameters.h"
#include "support/fake_checked_copies.h"
#include "support/fake_console.h"

namespace {

ArgumentList Arguments(const std::vector<std::string>& entries) {
  ArgumentList args;
  for (const std::string& e : entries) args.Add(e);
  return args;
}

// The arguments and parameter files as the program reads them, from files
// in memory.
Result<RunParameters> Resolved(const ArgumentList& args,
                               const std::map<std::string, std::string>& files) {
  return ResolveRunParameters(
      args, [&](const std::string& path, size_t) -> Result<std::string> {
        auto file = files.find(path);
        if (file == files.end()) return Fail("No such file or directory");
        return file->second;
      });
}

TEST(ReplaceParameterFilesTest, EachPARFILEArgumentNamesItsCopyWhereItStood) {
  const std::map<std::string, std::string> files = {
      {"u.par", "USERID=a/b@c"}, {"l.par", "LOG=x.log"}, {"my dir/f.par", "FULL=y"}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  } cases[] = {
      {{"PARFILE=u.par"}, {"PARFILE=copy-0"}},
      {{"FILE=x.dmp", "parfile=u.par", "LOG=y.log"},
       {"FILE=x.dmp", "parfile=copy-0", "LOG=y.log"}},
      {{"FILE=x.dmp", "-Parfile = u.par", "FULL=n"},
       {"FILE=x.dmp", "Parfile=copy-0", "FULL=n"}},
      {{"FILE=x.dmp", "PARFILE", "=", "u.par", "TABLES=(a,", "b)"},
       {"FILE=x.dmp", "PARFILE=copy-0", "TABLES=(a,", "b)"}},
      {{"FILE=x.dmp", "PARFILE=", "u.par", "GRANTS=n"},
       {"FILE=x.dmp", "PARFILE=copy-0", "GRANTS=n"}},
      {{"FILE=x.dmp", "PARFILE", "=u.par"}, {"FILE=x.dmp", "PARFILE=copy-0"}},
      {{"PARFILE=l.par", "ROWS=n", "PARFILE=u.par", "PARFILE=my dir/f.par"},
       {"PARFILE=copy-0", "ROWS=n", "PARFILE=copy-1", "PARFILE=copy-2"}},
      // No PARFILE: nothing changes.
      {{"USERID=a/b@c", "FILE=PARFILE.dmp", "LOG=parfile=x"},
       {"USERID=a/b@c", "FILE=PARFILE.dmp", "LOG=parfile=x"}},
  };
  for (const Case& c : cases) {
    ArgumentList args = Arguments(c.args);
    Result<RunParameters> parameters = Resolved(args, files);
    ASSERT_EQ(parameters.reason(), "") << c.args[0];
    std::vector<std::string> paths;
    for (size_t k = 0; k < parameters->parameter_files.size(); ++k)
      paths.push_back("copy-" + std::to_string(k));
    EXPECT_EQ(ReplaceParameterFiles(args, parameters->parameter_files, paths).entries(),
              c.expected)
        << c.args[0];
  }
}

class HandOverTest : public testing::Test {
 protected:
  Result<UtilityArguments> HandOver(const std::vector<std::string>& entries) {
    ArgumentList args = Arguments(entries);
    Result<RunParameters> parameters = Resolved(args, files);
    EXPECT_EQ(parameters.reason(), "");
    return HandOverParameterFiles(copies, console, args, parameters->parameter_files);
  }

  std::map<std::string, std::string> files = {
      {"u.par", std::string("USERID=a/b@c # \0\r\n", 18)}, {"l.par", "LOG=x.log\n"}};
  FakeCheckedCopies copies;
  FakeConsole console;
};

TEST_F(HandOverTest, EachCopyHoldsExactlyTheBytesThatWereRead) {
  Result<UtilityArguments> utility =
      HandOver({"FILE=x.dmp", "PARFILE=u.par", "parfile", "=", "l.par", "ROWS=n"});
  EXPECT_EQ(utility.reason(), "");
  EXPECT_EQ(utility->arguments.entries(),
            (std::vector<std::string>{"FILE=x.dmp", "PARFILE=copy-0", "parfile=copy-1",
                                      "ROWS=n"}));
  EXPECT_EQ(copies.Read("copy-0"), files["u.par"]);
  EXPECT_EQ(copies.Read("copy-1"), files["l.par"]);
  EXPECT_EQ(utility->Inherited(), (std::vector<NativeHandle>{100, 101}));
  // Leftovers of killed runs go first.
  EXPECT_EQ(copies.calls, (std::vector<std::string>{"remove leftovers", "make", "make"}));
  EXPECT_TRUE(console.error_lines.empty());
  // The operator's files are not named anywhere.
  for (const std::string& e : utility->arguments.entries())
    EXPECT_EQ(e.find(".par"), std::string::npos) << e;

  utility->copies.clear();
  EXPECT_TRUE(copies.live.empty());
}

TEST_F(HandOverTest, WithoutParameterFilesTheArgumentsStayAsTheyAre) {
  Result<UtilityArguments> utility = HandOver({"USERID=a/b@c", "LOG=x.log"});
  EXPECT_EQ(utility.reason(), "");
  EXPECT_EQ(utility->arguments.entries(),
            (std::vector<std::string>{"USERID=a/b@c", "LOG=x.log"}));
  EXPECT_TRUE(utility->copies.empty());
  EXPECT_TRUE(utility->Inherited().empty());
  EXPECT_EQ(copies.calls, std::vector<std::string>{"remove leftovers"});
}

TEST_F(HandOverTest, ACopyThatCannotBeMadeStartsNothingAndKeepsNoCopy) {
  copies.fail_at = 1;
  Result<UtilityArguments> utility = HandOver({"PARFILE=l.par", "PARFILE=u.par"});
  EXPECT_EQ(utility.reason(), "Cannot start process.\r\nReason: No space left on device");
  EXPECT_FALSE(utility.ok());        // so no arguments and no copy to hand on
  EXPECT_TRUE(copies.live.empty());  // the first copy is gone again
  EXPECT_EQ(console.error_lines,
            std::vector<std::string>{"cannot hand the utility the checked copy of "
                                     "parameter file u.par: No space left on device"});
}

}  // namespace

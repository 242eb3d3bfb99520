// The one USERID and the one LOG among the arguments and the parameter files
// they name, and the reasons given when the login is refused.

#include "params/run_parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kGive[] = "give USERID=user/password@database";
// How a reason about more than one USERID ends.
const std::string kSeveral =
    "exactly one is accepted, the one whose privilege is checked";

class RunParametersTest : public testing::Test {
 protected:
  Result<RunParameters> Resolve(const std::vector<std::string>& entries) {
    ArgumentList args;
    for (const std::string& e : entries) args.Add(e);
    reads.clear();
    return ResolveRunParameters(
        args, [this](const std::string& path, size_t max_size) -> Result<std::string> {
          reads.push_back(path);
          limits.push_back(max_size);
          auto file = files.find(path);
          if (file == files.end()) return Fail("No such file or directory");
          return file->second;
        });
  }

  // The run goes on with `logon` (user|password|database) and that log.
  void ExpectAccepted(const std::vector<std::string>& args, const std::string& logon,
                      LogChoice::Kind log, const std::string& log_path) {
    Result<RunParameters> p = Resolve(args);
    const std::string label = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(p.reason(), "") << label;
    EXPECT_EQ(p->logon.user + "|" + p->logon.password + "|" + p->logon.database, logon)
        << label;
    EXPECT_EQ(p->log.kind, log) << label;
    EXPECT_EQ(p->log.path, log_path) << label;
  }

  // The run is refused for `reason`, which never shows a password (every one
  // in these tests is SECRET).
  void ExpectRefused(const std::vector<std::string>& args, const std::string& reason) {
    Result<RunParameters> p = Resolve(args);
    const std::string label = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(p.reason(), reason) << label;
    EXPECT_EQ(p.reason().find("SECRET"), std::string::npos) << label;
    EXPECT_FALSE(p.ok()) << label;
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
  std::vector<size_t> limits;
};

TEST_F(RunParametersTest, TheOneLoginAndLog) {
  files["p.par"] = "# nightly\nfile=x.dmp\n  UsErId=\"dba/Pw 1@PROD\"  log='a b.log'\n";
  files["u.par"] = "userid=dba/pw@PROD";
  files["l.par"] = "LOG=from-file.log";
  files["sub/n.par"] = "USERID=x/y@z";
  struct Case {
    std::vector<std::string> args;
    std::string logon;  // user|password|database
    LogChoice::Kind log;
    std::string log_path;
  } cases[] = {
      {{"USERID=dba/pw@PROD", "LOG=x.log", "FULL=Y"},
       "dba|pw|PROD",
       LogChoice::Kind::kOne,
       "x.log"},
      {{"userid=dba/pw@PROD", "Log=C:\\My Logs\\x.log"},
       "dba|pw|PROD",
       LogChoice::Kind::kOne,
       "C:\\My Logs\\x.log"},
      {{"USERID=dba/pw@PROD"}, "dba|pw|PROD", LogChoice::Kind::kNone, ""},
      {{"USERID=dba/pw@PROD", "LOG="}, "dba|pw|PROD", LogChoice::Kind::kOne, ""},
      // A USERID only in a parameter file is enough.
      {{"parfile=p.par"}, "dba|Pw 1|PROD", LogChoice::Kind::kOne, "a b.log"},
      {{"PARFILE=u.par", "LOG=x.log"}, "dba|pw|PROD", LogChoice::Kind::kOne, "x.log"},
      {{"USERID=a/b@c", "PARFILE=l.par"},
       "a|b|c",
       LogChoice::Kind::kOne,
       "from-file.log"},
      {{"PARFILE=u.par", "PARFILE=l.par"},
       "dba|pw|PROD",
       LogChoice::Kind::kOne,
       "from-file.log"},
      {{"PARFILE=sub/n.par"}, "x|y|z", LogChoice::Kind::kNone, ""},
      // Neither a "LOG" without "=" nor other names count as LOG.
      {{"USERID=a/b@c", "LOG", "LOGFILE=x", "XLOG =y"},
       "a|b|c",
       LogChoice::Kind::kNone,
       ""},
  };
  for (const Case& c : cases) ExpectAccepted(c.args, c.logon, c.log, c.log_path);
}

TEST_F(RunParametersTest, ParameterFilesReadAsNamed) {
  files["sub/n.par"] = "USERID=x/y@z";
  files["u.par"] = "userid=dba/pw@PROD";
  (void)Resolve({"FILE=x", "PARFILE=sub/n.par", "PARFILE=u.par"});
  EXPECT_EQ(reads, (std::vector<std::string>{"sub/n.par", "u.par"}));
}

// The utility is handed what was read: each PARFILE argument, where it
// stands among the arguments, and the file's bytes exactly.
TEST_F(RunParametersTest, EachParameterFileArgumentKeepsTheBytesRead) {
  const std::string odd = std::string("USERID=a/b@c # \0\xff\r\n\t \n", 22);
  files["u.par"] = odd;
  files["l.par"] = "LOG=x.log\n";
  files["a=b.par"] = "FILE=x.dmp";
  struct Expected {
    size_t first, count;
    std::string keyword, path, bytes;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Expected> files;
  } cases[] = {
      {{"PARFILE=u.par"}, {{0, 1, "PARFILE", "u.par", odd}}},
      {{"FILE=d", "-parfile = u.par", "FULL=y"}, {{1, 1, "parfile", "u.par", odd}}},
      {{"FILE=d", "Parfile", "=", "u.par", "FULL=y"}, {{1, 3, "Parfile", "u.par", odd}}},
      {{"FILE=d", "PARFILE=", "u.par"}, {{1, 2, "PARFILE", "u.par", odd}}},
      {{"FILE=d", "PARFILE", "=u.par"}, {{1, 2, "PARFILE", "u.par", odd}}},
      {{"PARFILE=l.par", "FULL=y", "parfile=u.par", "PARFILE=a=b.par"},
       {{0, 1, "PARFILE", "l.par", "LOG=x.log\n"},
        {2, 1, "parfile", "u.par", odd},
        {3, 1, "PARFILE", "a=b.par", "FILE=x.dmp"}}},
      {{"USERID=a/b@c", "FILE=d"}, {}},
  };
  for (const Case& c : cases) {
    Result<RunParameters> p = Resolve(c.args);
    const std::string label = c.args[0] + " " + c.args[1 % c.args.size()];
    ASSERT_EQ(p.reason(), "") << label;
    ASSERT_EQ(p->parameter_files.size(), c.files.size()) << label;
    for (size_t k = 0; k < c.files.size(); ++k) {
      const ParameterFileArgument& got = p->parameter_files[k];
      const Expected& want = c.files[k];
      EXPECT_EQ(got.first, want.first) << label;
      EXPECT_EQ(got.count, want.count) << label;
      EXPECT_EQ(got.keyword, want.keyword) << label;
      EXPECT_EQ(got.path, want.path) << label;
      EXPECT_EQ(got.bytes, want.bytes) << label;
    }
  }
}

// The checked file is handed on in place of the whole PARFILE argument, so an
// argument that holds more than the file's name is refused.
TEST_F(RunParametersTest, AParameterFileArgumentHoldsNothingElse) {
  files["u.par"] = "USERID=a/SECRET@c";
  const std::string tail =
      "= inside it: the utility is handed the checked parameter file in place of the "
      "argument; give each parameter as an argument of its own";
  ExpectRefused({"PARFILE=u.par,FILE=x.dmp"}, "a PARFILE argument holds FILE" + tail);
  ExpectRefused({"FULL=y", "PARFILE=u.par log=x.log"},
                "a PARFILE argument holds log" + tail);
  ExpectRefused({"FULL=y", "PARFILE", "=u.par (TABLES=emp)"},
                "a PARFILE argument holds TABLES" + tail);
}

TEST_F(RunParametersTest, SeveralLogs) {
  files["l.par"] = "\nLOG=a.log\nlog=b.log";
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"USERID=a/b@c", "LOG=x.log", "log=y.log"},
       "LOG is given 2 times (2 in the arguments): which log the utility wrote is "
       "unknown, so none was rewritten"},
      {{"USERID=a/b@c", "LOG=x.log", "PARFILE=l.par"},
       "LOG is given 3 times (1 in the arguments, 2 in parameter file l.par on lines 2, "
       "3): which log the utility wrote is unknown, so none was rewritten"},
  };
  for (const Case& c : cases) {
    Result<RunParameters> p = Resolve(c.args);
    EXPECT_EQ(p.reason(), "");
    EXPECT_EQ(p->log.kind, LogChoice::Kind::kSeveral);
    EXPECT_EQ(p->log.path, "");
    EXPECT_EQ(p->log.reason, c.reason);
  }
}

TEST_F(RunParametersTest, Refusals) {
  files["two.par"] = "userid=a/SECRET@c\n\nUSERID=a/SECRET@c";
  files["one.par"] = "\n\nuserid=d/SECRET@f";
  files["quote.par"] = "file=x.dmp\nuserid='a/SECRET@c";
  files["list.par"] = "tables=(a,\nb";
  files["nested.par"] = "file=x\nparfile=one.par";
  files["positional.par"] = "file=x\n  scott/SECRET@db";
  files["empty.par"] = "LOG=x\nUSERID=";
  files["file.par"] = "file=x # USERID=a/SECRET@c";
  const std::string positional =
      " holds \"/\" or \"@\" but no \"=\": a logon given by position is not accepted; " +
      std::string(kGive);
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, "no USERID in the arguments or in a parameter file: " + std::string(kGive)},
      {{"FILE=x", "LOGON=a/SECRET@c"},
       "no USERID in the arguments or in a parameter file: " + std::string(kGive)},
      {{"PARFILE=file.par"},
       "no USERID in the arguments or in a parameter file: " + std::string(kGive)},
      // More than one USERID, wherever they are.
      {{"USERID=a/SECRET@c", "USERID=d/SECRET@f"},
       "USERID is given 2 times (2 in the arguments): " + kSeveral},
      {{"USERID=a/SECRET@c", "userid=a/SECRET@c"},
       "USERID is given 2 times (2 in the arguments): " + kSeveral},
      {{"USERID=a/SECRET@c", "PARFILE=one.par"},
       "USERID is given 2 times (1 in the arguments, 1 in parameter file one.par on line "
       "3): " +
           kSeveral},
      {{"PARFILE=two.par"},
       "USERID is given 2 times (2 in parameter file two.par on lines 1, 3): " +
           kSeveral},
      {{"PARFILE=one.par", "PARFILE=one.par"},
       "USERID is given 2 times (2 in parameter file one.par on lines 3, 3): " +
           kSeveral},
      {{"USERID=a/SECRET@c", "USERID"},
       "USERID is given 2 times (2 in the arguments): " + kSeveral},
      // Parameter files that cannot be used.
      {{"USERID=a/SECRET@c", "PARFILE=missing.par"},
       "parameter file missing.par cannot be read: No such file or directory"},
      {{"PARFILE=quote.par"}, "parameter file quote.par: unclosed quote on line 2"},
      {{"USERID=a/SECRET@c", "PARFILE=list.par"},
       "parameter file list.par: unclosed parenthesis on line 1"},
      {{"USERID=a/SECRET@c", "PARFILE=nested.par"},
       "parameter file nested.par names another parameter file on line 2: PARFILE is "
       "not accepted inside a parameter file"},
      {{"USERID=a/SECRET@c", "PARFILE="}, "a PARFILE argument names no file"},
      {{"USERID=a/SECRET@c", "parfile"}, "a PARFILE argument names no file"},
      // A logon given by position.
      {{"USERID=a/SECRET@c", "scott/SECRET"}, "an argument" + positional},
      {{"@db", "USERID=a/SECRET@c"}, "an argument" + positional},
      {{"/", "FILE=x"}, "an argument" + positional},
      {{"userid scott/SECRET@db"}, "an argument" + positional},
      {{"USERID=a/SECRET@c", "PARFILE=positional.par"},
       "parameter file positional.par: an item on line 2" + positional},
      // The one USERID is incomplete.
      {{"FILE=x", "USERID"},
       "USERID in the arguments has no value: " + std::string(kGive)},
      {{"USERID="}, "USERID in the arguments has no value: " + std::string(kGive)},
      {{"PARFILE=empty.par"},
       "USERID in parameter file empty.par on line 2 has no value: " +
           std::string(kGive)},
      {{"USERID=scott"},
       "USERID in the arguments is not user/password@database: it has no \"/\""},
      {{"USERID=scott/SECRET"},
       "USERID in the arguments is not user/password@database: it has no \"@\" after its "
       "\"/\""},
      {{"USERID=sc@tt/SECRET"},
       "USERID in the arguments is not user/password@database: it has no \"@\" after its "
       "\"/\""},
      {{"USERID=/SECRET@d"},
       "USERID in the arguments is not user/password@database: its user is empty"},
      {{"USERID=s/@d"},
       "USERID in the arguments is not user/password@database: its password is empty"},
      {{"USERID=s/SECRET@"},
       "USERID in the arguments is not user/password@database: its database is empty"},
      {{"USERID=s/@"},
       "USERID in the arguments is not user/password@database: its password and "
       "database are empty"},
      {{"USERID=/@"},
       "USERID in the arguments is not user/password@database: its user, password and "
       "database are empty"},
  };
  for (const Case& c : cases) ExpectRefused(c.args, c.reason);
}

// Items written the other ways the utility reads them count like any other.
TEST_F(RunParametersTest, KeywordsWithBlanksAroundEqualsOrALeadingDash) {
  files["p.par"] = "USERID = dba/pw@PROD\n-LOG\n=\nfrom-file.log";
  files["q.par"] = "QUERY=\"where userid=5 or 'x' = parfile\" LOG=C:\\dumps\\x.log";
  files["u.par"] = "-userid=dba/pw@PROD";
  struct Case {
    std::vector<std::string> args;
    std::string logon;  // user|password|database
    std::string log_path;
  } cases[] = {
      {{"USERID = dba/pw@PROD", "LOG = x.log"}, "dba|pw|PROD", "x.log"},
      {{"USERID", "=", "dba/pw@PROD", "LOG=", "x.log"}, "dba|pw|PROD", "x.log"},
      {{"USERID=", "dba/pw@PROD", "LOG", "=x.log"}, "dba|pw|PROD", "x.log"},
      {{"-USERID=dba/pw@PROD", "-log=x.log"}, "dba|pw|PROD", "x.log"},
      {{"PARFILE = p.par"}, "dba|pw|PROD", "from-file.log"},
      {{"-parfile", "=", "p.par"}, "dba|pw|PROD", "from-file.log"},
      // Look-alikes that stay legal.
      {{"userid=dba/pw@PROD", "PARFILE=q.par"}, "dba|pw|PROD", "C:\\dumps\\x.log"},
      {{"TABLES=(EMP,", "DEPT)", "PARFILE=u.par", "LOG=x"}, "dba|pw|PROD", "x"},
      {{"FILE=USERID=x", "USERID=dba/pw@PROD", "Q=a.userid=5", "LOG=x"},
       "dba|pw|PROD",
       "x"},
  };
  for (const Case& c : cases) {
    ExpectAccepted(c.args, c.logon, LogChoice::Kind::kOne, c.log_path);
  }
}

// The forms that refuse a run, each beside a look-alike that runs, are
// tested as one table in parameter_refusals_test.

TEST_F(RunParametersTest, ParameterFilesAreReadUpToTheLimit) {
  files["u.par"] = "userid=a/b@c";
  (void)Resolve({"PARFILE=u.par"});
  EXPECT_EQ(limits, std::vector<size_t>{kMaxParameterFileSize});
  EXPECT_EQ(kMaxParameterFileSize, 1u << 20);
}

TEST_F(RunParametersTest, TheFirstProblemDecidesAndLaterFilesAreNotRead) {
  files["u.par"] = "userid=a/b@c";
  Result<RunParameters> p = Resolve({"scott/tiger", "PARFILE=u.par"});
  EXPECT_EQ(p.reason().rfind("an argument holds", 0), 0u) << p.reason();
  EXPECT_TRUE(reads.empty());

  p = Resolve({"PARFILE=missing.par", "PARFILE=u.par"});
  EXPECT_EQ(reads, std::vector<std::string>{"missing.par"});
}

}  // namespace

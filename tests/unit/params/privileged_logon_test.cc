// Logons AS SYSDBA and the other administrative privileges: which database
// parts ask for one, and the refusal of a run whose USERID does.

#include "params/privileged_logon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/run_parameters.h"

namespace {

TEST(PrivilegedLogonTest, FindsTheTrailingAsPhraseInAnyCaseAndBlanks) {
  struct Case {
    std::string database, privilege;
  } cases[] = {
      {"ORCL AS SYSDBA", "SYSDBA"},
      {"orcl as sysdba", "SYSDBA"},
      {"orcl As SysOper", "SYSOPER"},
      {"orcl \t AS\t\tSYSASM  ", "SYSASM"},
      {"db:1521/svc AS SYSBACKUP", "SYSBACKUP"},
      {"(DESCRIPTION=(ADDRESS=(HOST=h))) as sysdg", "SYSDG"},
      {"ORCL AS SYSKM\t", "SYSKM"},
      {"AS SYSDBA", "SYSDBA"},
      {" as sysdba", "SYSDBA"},
      // Not the phrase: another word, glued words, or not at the end.
      {"ORCL", ""},
      {"ORCL AS", ""},
      {"ORCL SYSDBA", ""},
      {"ORCLAS SYSDBA", ""},
      {"ORCL ASSYSDBA", ""},
      {"ORCL AS SYSDBAX", ""},
      {"ORCL AS XSYSDBA", ""},
      {"ORCL AS SYSDBA2", ""},
      {"ORCL AS SYSDBA;", ""},
      {"ORCL AS SYSDBA X", ""},
      {"ORCL AS NORMAL", ""},
      {"SYSDBA", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrivilegedLogon(c.database), c.privilege) << '"' << c.database << '"';
  }
}

Result<RunParameters> Resolve(const std::vector<std::string>& entries) {
  ArgumentList args;
  for (const std::string& e : entries) args.Add(e);
  return ResolveRunParameters(
      args, [](const std::string& path, size_t) -> Result<std::string> {
        if (path == "sys.par")
          return std::string("USERID=\"sys/SECRET@orcl as sysoper\"\n");
        return Fail("No such file or directory");
      });
}

TEST(PrivilegedLogonTest, RunIsRefusedWithOneLineNamingThePrivilege) {
  const std::string why =
      ": the privilege check cannot connect with that privilege, and the utility is "
      "not run so; log on without AS, as a user who holds EXEMPT ACCESS POLICY "
      "directly";
  struct Case {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"USERID=sys/SECRET@ORCL AS SYSDBA"},
       "USERID in the arguments logs on AS SYSDBA" + why},
      {{"USERID=sys/SECRET@ORCL  as  sysdba "},
       "USERID in the arguments logs on AS SYSDBA" + why},
      // Refused for the privilege even where a part is missing as well.
      {{"USERID=sys/@db AS SYSKM"}, "USERID in the arguments logs on AS SYSKM" + why},
      {{"PARFILE=sys.par"},
       "USERID in parameter file sys.par on line 1 logs on AS SYSOPER" + why},
  };
  for (const Case& c : cases) {
    Result<RunParameters> p = Resolve(c.args);
    EXPECT_EQ(p.reason(), c.refusal) << c.args[0];
    EXPECT_EQ(p.reason().find("SECRET"), std::string::npos);
    EXPECT_FALSE(p.ok()) << c.args[0];
  }
  // A database part that only holds the words elsewhere goes on.
  Result<RunParameters> p = Resolve({"USERID=scott/tiger@AS_SYSDBA_HOST"});
  EXPECT_EQ(p.reason(), "");
  EXPECT_EQ(p->logon.database, "AS_SYSDBA_HOST");
}

}  // namespace

// Which registered ODBC driver connects without a data source, and the
// keyword it takes for the connect identifier.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/odbc_driver_choice.h"

namespace {

TEST(IdentifierKeywordTest, ComesFromTheLibrarysFileName) {
  struct Case {
    std::string library, keyword;
  } cases[] = {
      {"/opt/oracle/instantclient_21_12/libsqora.so.21.1", "DBQ"},
      {"libsqora.so.19.1", "DBQ"},
      {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "Database"},
      {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so", "Database"},
      {"/usr/lib/x86_64-linux-gnu/odbc/libmyodbc8w.so", ""},
      {"/opt/libsqora/libother.so", ""},  // the folder's name does not count
      {"/opt/x/LIBSQORA.so", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IdentifierKeyword(c.library), c.keyword) << c.library;
}

const RegisteredDriver kOracle19{"Oracle 19 ODBC driver", "/opt/ic19/libsqora.so.19.1"};
const RegisteredDriver kOracle21{"Oracle 21 ODBC driver", "/opt/ic21/libsqora.so.21.1"};
const RegisteredDriver kPostgres{"PostgreSQL Unicode", "/usr/lib/odbc/psqlodbcw.so"};
const RegisteredDriver kMySql{"MySQL", "/usr/lib/odbc/libmyodbc8w.so"};

TEST(ChooseOdbcDriverTest, ChoosesOrRefusesNamingWhatWasFound) {
  const std::string not_configured = "ODBC data source \"PROD\" is not configured and ";
  const std::string no_oracle =
      not_configured +
      "no Oracle ODBC driver (libsqora) is registered with the driver manager: "
      "register Oracle's driver once (odbc_update_ini.sh of the Instant Client), or "
      "configure the data source";
  struct Case {
    const char* label;
    std::vector<RegisteredDriver> registered;
    std::optional<std::string> named;
    std::string name, keyword, refusal;
  } cases[] = {
      {"the one Oracle driver",
       {kPostgres, kOracle21, kMySql},
       std::nullopt,
       kOracle21.name,
       "DBQ",
       ""},
      {"named", {kOracle19, kOracle21}, kOracle19.name, kOracle19.name, "DBQ", ""},
      {"named, not Oracle's",
       {kOracle21, kPostgres},
       kPostgres.name,
       kPostgres.name,
       "Database",
       ""},
      {"no Oracle driver", {kPostgres, kMySql}, std::nullopt, "", "", no_oracle},
      {"nothing registered", {}, std::nullopt, "", "", no_oracle},
      {"two Oracle drivers",
       {kOracle19, kPostgres, kOracle21},
       std::nullopt,
       "",
       "",
       not_configured +
           "2 Oracle ODBC drivers are registered (\"Oracle 19 ODBC driver\", \"Oracle 21 "
           "ODBC driver\"): choose one with FGAC_EXPIMP_ODBC_DRIVER=<driver name>"},
      {"named, not registered",
       {kOracle19, kPostgres},
       std::string("Oracle 23"),
       "",
       "",
       "FGAC_EXPIMP_ODBC_DRIVER names \"Oracle 23\", which is not a driver registered "
       "with the driver manager (registered: \"Oracle 19 ODBC driver\", \"PostgreSQL "
       "Unicode\"): set it to one of those names, or unset it"},
      {"named in another case",
       {kOracle19},
       std::string("oracle 19 odbc driver"),
       "",
       "",
       "FGAC_EXPIMP_ODBC_DRIVER names \"oracle 19 odbc driver\", which is not a driver "
       "registered with the driver manager (registered: \"Oracle 19 ODBC driver\"): set "
       "it to one of those names, or unset it"},
      {"named, nothing registered",
       {},
       std::string(""),
       "",
       "",
       "FGAC_EXPIMP_ODBC_DRIVER names \"\", which is not a driver registered with the "
       "driver manager (registered: none): set it to one of those names, or unset it"},
      {"named twice",
       {kOracle19, kOracle19},
       kOracle19.name,
       "",
       "",
       "FGAC_EXPIMP_ODBC_DRIVER names \"Oracle 19 ODBC driver\", which is registered 2 "
       "times: keep one driver of that name, or name another"},
      {"named, unknown library",
       {kOracle19, kMySql},
       kMySql.name,
       "",
       "",
       "ODBC driver \"MySQL\" (library \"/usr/lib/odbc/libmyodbc8w.so\") takes no "
       "connect "
       "identifier this program knows how to pass: configure an ODBC data source named "
       "\"PROD\" instead"},
  };
  for (const Case& c : cases) {
    DriverChoice choice = ChooseOdbcDriver(c.registered, c.named, "PROD");
    EXPECT_EQ(choice.refusal, c.refusal) << c.label;
    EXPECT_EQ(choice.name, c.name) << c.label;
    EXPECT_EQ(choice.keyword, c.keyword) << c.label;
  }
}

}  // namespace

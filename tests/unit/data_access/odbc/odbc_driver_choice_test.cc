// Which registered ODBC driver connects without a data source, and the
// keyword it takes for the connect identifier.

#include "data_access/odbc/odbc_driver_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The driver chosen, nothing when refused.
DriverChoice Chosen(const Result<DriverChoice>& choice) {
  return choice.ok() ? *choice : DriverChoice();
}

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

const RegisteredDriver kOracle19{"Oracle 19 ODBC driver", "/opt/ic19/libsqora.so.19.1",
                                 ""};
const RegisteredDriver kOracle21{"Oracle 21 ODBC driver", "/opt/ic21/libsqora.so.21.1",
                                 ""};
const RegisteredDriver kPostgres{"PostgreSQL Unicode", "/usr/lib/odbc/psqlodbcw.so", ""};
const RegisteredDriver kMySql{"MySQL", "/usr/lib/odbc/libmyodbc8w.so", ""};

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
    Result<DriverChoice> choice = ChooseOdbcDriver(c.registered, c.named, "PROD");
    EXPECT_EQ(choice.reason(), c.refusal) << c.label;
    EXPECT_EQ(Chosen(choice).name, c.name) << c.label;
    EXPECT_EQ(Chosen(choice).keyword, c.keyword) << c.label;
  }
}

// On a 64-bit build the driver manager loads Driver64 where it is set; the
// keyword and the choice go by the library it loads.
TEST(ChooseOdbcDriverTest, Driver64ComesBeforeDriverOnA64BitBuild) {
  const std::string ora = "/opt/ic21/libsqora.so.21.1";
  const std::string pg = "/usr/lib/odbc/psqlodbcw.so";
  const std::string two_kinds_start =
      "ODBC driver \"D\" is registered with libraries of two kinds, Driver64 \"";
  const std::string two_kinds_end =
      "\": make both name the same driver's library, or remove one";
  struct Case {
    const char* label;
    RegisteredDriver driver;
    bool sixty_four_bit;
    std::optional<std::string> named;
    std::string keyword, refusal;
  } cases[] = {
      {"only Driver64, Oracle's", {"D", "", ora}, true, std::nullopt, "DBQ", ""},
      {"only Driver64, named", {"D", "", pg}, true, "D", "Database", ""},
      {"both Oracle's",
       {"D", "/opt/ic19/libsqora.so.19.1", ora},
       true,
       std::nullopt,
       "DBQ",
       ""},
      {"Driver Oracle's, Driver64 another kind",
       {"D", ora, pg},
       true,
       std::nullopt,
       "",
       two_kinds_start + pg + "\" (the one the driver manager loads here) and Driver \"" +
           ora + two_kinds_end},
      {"Driver64 Oracle's, Driver another kind, named",
       {"D", pg, ora},
       true,
       "D",
       "",
       two_kinds_start + ora +
           "\" (the one the driver manager loads here) and Driver \"" + pg +
           two_kinds_end},
      {"Driver64 of no known kind",
       {"D", ora, "/opt/libother.so"},
       true,
       "D",
       "",
       two_kinds_start +
           "/opt/libother.so\" (the one the driver manager loads here) and "
           "Driver \"" +
           ora + two_kinds_end},
      // A 32-bit build: the driver manager loads Driver, Driver64 is not read.
      {"32-bit, Driver Oracle's", {"D", ora, pg}, false, std::nullopt, "DBQ", ""},
      {"32-bit, only Driver64",
       {"D", "", ora},
       false,
       "D",
       "",
       "ODBC driver \"D\" (library \"\") takes no connect identifier this program "
       "knows how to pass: configure an ODBC data source named \"PROD\" instead"},
  };
  for (const Case& c : cases) {
    Result<DriverChoice> choice =
        ChooseOdbcDriver({c.driver}, c.named, "PROD", c.sixty_four_bit);
    EXPECT_EQ(choice.reason(), c.refusal) << c.label;
    EXPECT_EQ(Chosen(choice).keyword, c.keyword) << c.label;
    EXPECT_EQ(Chosen(choice).name, c.refusal.empty() ? "D" : "") << c.label;
  }
}

TEST(LoadedLibraryTest, IsDriver64WhereSetOnA64BitBuild) {
  EXPECT_EQ(LoadedLibrary({"D", "a.so", "b.so"}, true), "b.so");
  EXPECT_EQ(LoadedLibrary({"D", "a.so", ""}, true), "a.so");
  EXPECT_EQ(LoadedLibrary({"D", "a.so", "b.so"}, false), "a.so");
}

}  // namespace

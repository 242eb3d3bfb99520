#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Which ODBC driver connects to a database that has no data source of its
// name. Pure rules over the driver manager's listing, kept free of OS
// headers so that they are tested everywhere.

// The variable that names the driver when the listing alone cannot tell.
inline constexpr std::string_view kOdbcDriverVariable = "FGAC_EXPIMP_ODBC_DRIVER";

// One driver registered with the driver manager: its name and its libraries
// (the Driver and Driver64 attributes, each a path or a file name; empty
// when not set).
struct RegisteredDriver {
  std::string name;
  std::string library;
  std::string library64;
};

// Whether this is a 64-bit build: then the driver manager (unixODBC built
// for the same machine) loads Driver64 where it is set, else Driver.
inline constexpr bool kSixtyFourBitBuild = sizeof(void*) == 8;

// The library the driver manager loads for `driver`.
std::string_view LoadedLibrary(const RegisteredDriver& driver,
                               bool sixty_four_bit = kSixtyFourBitBuild);

// The driver's keyword for the connect identifier, from its library's file
// name: Oracle's (libsqora*) takes "DBQ", PostgreSQL's (psqlodbc*) takes
// "Database". Empty for any other library.
std::string_view IdentifierKeyword(std::string_view library);

// The chosen driver.
struct DriverChoice {
  std::string name;     // as registered
  std::string keyword;  // IdentifierKeyword of its library
};

// `named` is the value of kOdbcDriverVariable when it is set. Set: the
// registered driver of exactly that name. Not set: the one registered driver
// with a library of Oracle's (either attribute). The keyword comes from the
// library the driver manager loads (LoadedLibrary). Refused, with one line
// for the operator naming what was found and how to choose, when no driver
// or several fit, the chosen
// driver's Driver and Driver64 both count and name libraries of different
// kinds (their keywords differ), or the loaded library takes no keyword
// known here (then a data source named `database` is the way). The listing
// is used as given; nothing is loaded.
Result<DriverChoice> ChooseOdbcDriver(const std::vector<RegisteredDriver>& registered,
                                      const std::optional<std::string>& named,
                                      std::string_view database,
                                      bool sixty_four_bit = kSixtyFourBitBuild);

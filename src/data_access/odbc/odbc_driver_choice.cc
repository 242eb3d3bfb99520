#include "data_access/odbc/odbc_driver_choice.h"

#include "base/text_format.h"
#include "data_access/odbc/odbc_texts.h"

namespace {

struct KeywordOfLibrary {
  std::string_view file_name_start;
  std::string_view keyword;
};

constexpr KeywordOfLibrary kKeywords[] = {
    {"libsqora", "DBQ"},
    {"psqlodbc", "Database"},
};

// The library of Oracle's driver, by its file name's start.
constexpr std::string_view kOracleLibrary = "libsqora";

std::string_view FileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out.push_back('"');
  return out;
}

std::string NameList(const std::vector<const RegisteredDriver*>& drivers) {
  std::string out;
  for (const RegisteredDriver* driver : drivers) {
    if (!out.empty()) out.append(", ");
    out.append(Quoted(driver->name));
  }
  return out;
}

bool IsOracleLibrary(std::string_view library) {
  return FileName(library).starts_with(kOracleLibrary);
}

}  // namespace

std::string_view LoadedLibrary(const RegisteredDriver& driver, bool sixty_four_bit) {
  if (sixty_four_bit && !driver.library64.empty()) return driver.library64;
  return driver.library;
}

std::string_view IdentifierKeyword(std::string_view library) {
  std::string_view file = FileName(library);
  for (const KeywordOfLibrary& entry : kKeywords) {
    if (file.starts_with(entry.file_name_start)) return entry.keyword;
  }
  return std::string_view();
}

namespace {

// The registered drivers that fit: those named `named`, or without a name
// those whose library is Oracle's.
std::vector<const RegisteredDriver*> FittingDrivers(
    const std::vector<RegisteredDriver>& registered,
    const std::optional<std::string>& named, bool sixty_four_bit) {
  std::vector<const RegisteredDriver*> fits;
  for (const RegisteredDriver& driver : registered) {
    bool fit = named ? driver.name == *named
                     : IsOracleLibrary(driver.library) ||
                           (sixty_four_bit && IsOracleLibrary(driver.library64));
    if (fit) fits.push_back(&driver);
  }
  return fits;
}

// Why the driver `named` is not registered exactly once (`fits` times).
std::string NamedDriverRefusal(const std::vector<RegisteredDriver>& registered,
                               const std::string& named,
                               const std::vector<const RegisteredDriver*>& fits) {
  if (!fits.empty()) {
    return FormatText(kDriverRegisteredTimesRefusal,
                      {kOdbcDriverVariable, named, std::to_string(fits.size())});
  }
  std::vector<const RegisteredDriver*> all;
  for (const RegisteredDriver& driver : registered) all.push_back(&driver);
  std::string names = all.empty() ? std::string(kNoDriverRegistered) : NameList(all);
  return FormatText(kDriverNotRegisteredRefusal, {kOdbcDriverVariable, named, names});
}

// Why not exactly one of Oracle's drivers, `fits`, is registered.
std::string OracleDriverRefusal(std::string_view database,
                                const std::vector<const RegisteredDriver*>& fits) {
  if (fits.empty()) return FormatText(kNoOracleDriverRefusal, {database});
  return FormatText(kSeveralOracleDriversRefusal, {database, std::to_string(fits.size()),
                                                   NameList(fits), kOdbcDriverVariable});
}

// The choice of `driver`, the one that fits, unless its library is unknown
// or its two libraries are of different kinds.
Result<DriverChoice> ChooseDriver(const RegisteredDriver& driver,
                                  std::string_view database, bool sixty_four_bit) {
  std::string_view library = LoadedLibrary(driver, sixty_four_bit);
  std::string_view keyword = IdentifierKeyword(library);
  if (sixty_four_bit && !driver.library64.empty() && !driver.library.empty() &&
      IdentifierKeyword(driver.library) != keyword) {
    return Fail(
        FormatText(kTwoKindsRefusal, {driver.name, driver.library64, driver.library}));
  }
  if (keyword.empty())
    return Fail(FormatText(kUnknownLibraryRefusal, {driver.name, library, database}));
  return DriverChoice{driver.name, std::string(keyword)};
}

}  // namespace

Result<DriverChoice> ChooseOdbcDriver(const std::vector<RegisteredDriver>& registered,
                                      const std::optional<std::string>& named,
                                      std::string_view database, bool sixty_four_bit) {
  std::vector<const RegisteredDriver*> fits =
      FittingDrivers(registered, named, sixty_four_bit);
  if (fits.size() == 1) return ChooseDriver(*fits.front(), database, sixty_four_bit);
  return Fail(named ? NamedDriverRefusal(registered, *named, fits)
                    : OracleDriverRefusal(database, fits));
}

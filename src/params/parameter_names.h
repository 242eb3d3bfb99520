#pragma once

#include <string_view>

// The parameters the program itself reads, and the two directions. Every
// other parameter belongs to the utility alone.

inline constexpr std::string_view kDirectionName = "DIRECTION";
inline constexpr std::string_view kUserIdName = "USERID";
inline constexpr std::string_view kLogArgumentName = "LOG";
// Names a parameter file, which the utility reads for more parameters.
inline constexpr std::string_view kParameterFileName = "PARFILE";
// Names a file whose parameters the utility reads in place of the item.
inline constexpr std::string_view kIncludeFileName = "IFILE";

inline constexpr std::string_view kExportDirection = "EXP";
inline constexpr std::string_view kImportDirection = "IMP";

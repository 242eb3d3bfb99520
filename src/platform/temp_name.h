#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The names of the temporary files that the save makes next to a log, and
// how the sweep of leftovers knows them. The marker is one nobody writes by
// accident, so the sweep never takes a user's own file, nor the run's claim
// on the log.

inline constexpr std::string_view kTempMarker = ".fgac-expimp-tmp-";

// "." + `base` + kTempMarker: the start of every temporary file name for the
// log named `base`.
std::string TempNamePrefix(std::string_view base);

// Whether `name` is exactly TempNamePrefix(`base`), then `unique_length`
// characters each accepted by `unique_char`, then `suffix`.
bool IsTempName(std::string_view name, std::string_view base, size_t unique_length,
                bool (*unique_char)(char), std::string_view suffix);

#pragma once

#include <windows.h>

#include <string>

#include "base/result.h"

// The path of the file or directory an open handle refers to, links
// followed, in the ordinary drive or UNC form; a Failure in the system's
// words when the system cannot tell.
Result<std::string> FinalPathOf(HANDLE h);

// The same, or `fallback` when the system cannot tell.
std::string FinalPath(HANDLE h, const std::string& fallback);

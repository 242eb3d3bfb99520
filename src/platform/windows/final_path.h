#pragma once

#include <windows.h>

#include <string>

// The path of the file or directory an open handle refers to, links
// followed, in the ordinary drive or UNC form; `fallback` when the system
// cannot tell.
std::string FinalPath(HANDLE h, const std::string& fallback);

#pragma once

#include <string>

// Reads the whole of a small regular file, such as a parameter file, the way
// any other program would: others may read and write it meanwhile. The path
// is used as given; a relative path refers to the current directory.
//
// Anything but a regular file (a directory, device, pipe, socket) is refused
// without being read from, so a path to a pipe or terminal never blocks.
// Failures throw PlatformError whose text is the reason alone, without the
// path, e.g. "No such file or directory" or "not a regular file".
std::string ReadWholeFile(const std::string& path);

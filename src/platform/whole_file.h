#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

// Reads the whole of a small regular file, such as a parameter file, the way
// any other program would: others may read and write it meanwhile. The path
// is used as given; a relative path refers to the current directory.
//
// Anything but a regular file (a directory, device, pipe, socket) is refused
// without being read from, so a path to a pipe or terminal never blocks.
// A file larger than `max_size` bytes is refused without being read whole:
// its size is looked at once it is open, and no more than `max_size` + 1
// bytes are ever read from it (it may grow meanwhile).
//
// The bytes, or a Failure whose reason is the system's alone, without the
// path, e.g. "No such file or directory", or (platform_texts.h)
// kNotRegularFileReason or TooLargeText's "larger than 1048576 bytes".
Result<std::string> ReadWholeFile(const std::string& path, size_t max_size);

// The reason given for a file larger than `max_size` bytes (kTooLargeReason).
std::string TooLargeText(size_t max_size);

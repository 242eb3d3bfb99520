#pragma once

#include <string_view>

// Writes all of `bytes` to `fd`, again after an interrupted or short write.
// Returns 0, or the error of the write that failed (EIO for a write that
// wrote nothing). Uses write(2) alone, so a thread about to end the process
// may call it.
int WriteFully(int fd, std::string_view bytes);

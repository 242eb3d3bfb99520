#pragma once

#include <string.h>

#include "base/result.h"

// The Failure of a system call that failed with `error`: the reason in the
// system's words.
inline Failure SystemFailure(int error) { return Fail(strerror(error)); }

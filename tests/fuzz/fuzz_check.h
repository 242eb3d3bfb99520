#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run when a property of the code under test does not hold; the
// fuzzer keeps the input that did it.
#define FUZZ_CHECK(condition, what)                                                \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "property violated at %s:%d: %s\n", __FILE__, __LINE__, \
                   what);                                                          \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

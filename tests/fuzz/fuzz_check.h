#pragma once

#include <cstdio>
#include <cstdlib>

// A property the fuzzer must never see broken: print it and abort, which libFuzzer reports as a
// crash with the input that broke it.
#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

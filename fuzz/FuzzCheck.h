// What the fuzz targets share: a check that holds in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run, which libFuzzer reports as a crash with its input, when
// ACondition is false.
#define FUZZ_CHECK(ACondition)                                                                   \
    do {                                                                                         \
        if (!(ACondition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #ACondition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

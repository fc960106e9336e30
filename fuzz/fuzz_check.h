/* What the fuzz targets share: a broken property says what broke and
 * aborts, and libFuzzer keeps the input that broke it. */
#ifndef KALVERN_FUZZ_CHECK_H
#define KALVERN_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                             \
    do                                                                         \
    {                                                                          \
        if (!(condition))                                                      \
        {                                                                      \
            std::fprintf(stderr, "broken: %s: ", #condition);                  \
            std::fprintf(stderr, __VA_ARGS__);                                 \
            std::fputc('\n', stderr);                                          \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

#endif

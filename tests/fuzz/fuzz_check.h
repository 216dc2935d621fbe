// How the fuzz targets report a broken property: a message on stderr and abort(), which libFuzzer
// records as a crash and saves the input for.
#ifndef TESTS_FUZZ_FUZZ_CHECK_H
#define TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FuzzFailure(const std::string& what)
{
    std::fprintf(stderr, "\n*** property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                                                   \
    do {                                                                              \
        if (!(condition))                                                             \
            FuzzFailure(std::string(#condition) + ": " + std::string(what));          \
    } while (0)

#endif

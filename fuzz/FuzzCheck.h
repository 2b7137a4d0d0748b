#pragma once

#include <cstdio>
#include <cstdlib>

// A broken expectation of a fuzz target: says where, so that a finding reads at once, and aborts
// for the fuzzer to keep the input.
inline void Check(bool condition, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
    std::abort();
}

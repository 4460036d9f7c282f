// The fuzz targets' invariant checks: a broken invariant prints what broke and aborts, so
// libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

// The detail is worked out only when the check fails: the targets check every cell of every
// input.
#define CHECK(ok, ...)                  \
    do {                                \
        if (!(ok)) broken(__VA_ARGS__); \
    } while (false)

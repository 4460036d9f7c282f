// The console text of a run: what it prints for people to read, and the hints beside it.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "core/text.h"

namespace s3m2qrn {

// Console text of a run. Everything printed is kept in `text` and, when `echo` is set, also
// written there as it is printed.
//
// Hints are text for people beside it (standard error for a program): one line each, beginning
// with the name of the program that speaks ("s3m2qrn: "), so that a line in a build log tells
// where it came from. A hint is made where its facts are known, usually before the error line it
// explains is printed, so it waits in `pending_hints` until release_hints() shows it.
struct Console {
    // `program` begins every hint; a console whose hints nobody reads may go without one.
    explicit Console(std::string program = {}) : program_(std::move(program)) {}

    std::string text;
    std::FILE* echo = nullptr;
    std::string hints;  // every hint shown so far
    std::FILE* hint_echo = nullptr;
    std::string pending_hints;

    void print(const char* format, ...) S3M2QRN_PRINTF(2, 3);
    void hint(const char* format, ...) S3M2QRN_PRINTF(2, 3);
    // Moves the pending hints to `hints`, writing them to `hint_echo` when it is set.
    void release_hints();
    const std::string& program() const { return program_; }

private:
    std::string program_;
};

}  // namespace s3m2qrn

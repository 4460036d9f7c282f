// The qrninfo command: shows and validates a Quarnel module, or reports what converting an
// S3M song loses. Callable in-process; the executable only passes arguments and output through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrn/reader.h"

namespace s3m2qrn {

// Exit codes of qrninfo.
namespace qrninfo_exit {
constexpr int ok = 0;          // a valid module; a losses report; --help; --version
constexpr int usage = 1;       // the command line is wrong
constexpr int unreadable = 2;  // the file cannot be read
constexpr int invalid = 3;     // the module has violations
constexpr int refused = 4;     // --losses: the converter refuses the song
}  // namespace qrninfo_exit

struct QrninfoRun {
    int exit_code = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the command line `args` (without the program's name); `version` is what --version shows.
QrninfoRun run_qrninfo(const std::vector<std::string>& args, const std::string& version);

// The pieces of the output, for a module already read.
std::string format_summary(const QrnModule& module, const std::string& path);
std::string format_patterns(const QrnModule& module);
std::string format_verdict(const QrnModule& module);

// A note byte as a tracker shows it: "C-5", "^^^" for note off (254), "~F0" for the other
// values 240..253 passed through, "?xx" for a value no note has.
std::string note_name(uint8_t note);

}  // namespace s3m2qrn

// The s3m2qrn command: its arguments, help and usage, the -o batch and -q, over the library's
// file conversion. Callable in-process; the executable only passes arguments and output through.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/run.h"

namespace s3m2qrn {

// What the arguments ask for, read from them alone: no file is looked at. Options come first,
// in any order; "--" or the first argument that is not an option ends them.
struct CommandLine {
    enum class Request {
        convert,
        help,
        version,
        usage,    // no arguments at all
        refused,  // `refusal` says why
    };
    Request request = Request::convert;
    bool quiet = false;  // -q
    Failure refusal = Failure::none;
    std::string refused_argument;  // what the refusal's message names (an unknown option)
    int max_instruments = default_max_instruments;
    std::optional<std::string> folder;  // -o DIR: every path is a song to convert into it
    // The songs: the source alone, or with -o every path.
    std::vector<std::string> songs;
    std::optional<std::string> destination;  // the path after the source, without -o
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// Runs the command line `args` (without the program's own name). With `echo` and
// `hint_echo`, the console text and the hints are also written there as they are printed
// (standard output and standard error for the program).
RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo = nullptr,
                           std::FILE* hint_echo = nullptr);

}  // namespace s3m2qrn

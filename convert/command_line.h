// The s3m2qrn command: its arguments, the destination it derives, the refusals of paths and
// the runs that follow, callable in-process.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/run.h"

namespace s3m2qrn {

// A conversion of one file as the command line asks for it.
struct FileConversion {
    std::string source_path;
    std::optional<std::string> destination_path;  // none: derived from the ".s3m" ending
    // With a derived destination: the folder it is made in (-o), instead of beside the source.
    std::optional<std::string> destination_folder;
    int max_instruments = default_max_instruments;
};

// Runs the command line `args` (without the program's own name). With `echo` and
// `hint_echo`, the console text and the hints are also written there as they are printed
// (standard output and standard error for the program).
RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo = nullptr,
                           std::FILE* hint_echo = nullptr);

// Runs one conversion exactly as the command line `-maxinstr N source [destination]` does,
// banner included, without going through argument text.
RunResult run_file_conversion(const FileConversion& conversion, std::FILE* echo = nullptr);

}  // namespace s3m2qrn

// The conversion of one song file into one module file, as the converter runs it: the
// destination and the refusals of paths, the source opened and read, the module written, with
// the console text of the command. The command line and the library's convert_file run it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "convert/run.h"

namespace s3m2qrn {

struct FileConversion {
    std::string source_path;
    std::optional<std::string> destination_path;  // none: derived from the ".s3m" ending
    // With a derived destination: the folder it is made in (-o), instead of beside the source.
    std::optional<std::string> destination_folder;
    int max_instruments = default_max_instruments;
};

// The converter's two banner lines.
void print_banner(Console& console);

// Everything after the command line: the destination, the refusals of paths, the source and the
// conversion, printed on `console` with the failure's message. Gives the failure,
// Failure::none when the module was written.
Failure convert_file(Console& console, const FileConversion& conversion);

// Runs one conversion exactly as the command line `-maxinstr N source [destination]` does,
// banner included, without going through argument text.
RunResult run_file_conversion(const FileConversion& conversion, std::FILE* echo = nullptr);

}  // namespace s3m2qrn

// A whole run of the converter, callable in-process: arguments in; console text, exit code and
// the output file (or output bytes) out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "song/failure.h"
#include "song/io.h"
#include "song/song.h"

namespace s3m2qrn {

struct RunResult {
    int exit_code = 0;
    std::string console;
};

// The reading steps of a run, in their order, from an open source into a cleared Song. Stops at
// the first failure; the caller releases the store.
Failure read_song(Source& source, Song& song, int max_instruments, Console& console);

// Runs the command line `args` (without the program's own name). With `echo`, console text is
// also written there as it is printed.
RunResult run_command_line(const std::vector<std::string>& args, std::FILE* echo = nullptr);

// Converts S3M bytes into Quarnel bytes with the console text and exit code a run on files
// would give (no banner or command line; the paths only name the files in the console text).
// `output` holds the module only when the exit code is 0.
RunResult convert_bytes(std::span<const uint8_t> source, std::vector<uint8_t>& output,
                        int max_instruments = 48, const std::string& source_path = "song.s3m",
                        const std::string& destination_path = "song.qrn");

}  // namespace s3m2qrn

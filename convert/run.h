// A conversion run: the reading steps into a Song, then the writer, from an open source to a
// file or to bytes in memory, with the console text and exit code of the command.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/failure.h"
#include "core/song.h"
#include "core/source.h"
#include "s3m/reader.h"

namespace s3m2qrn {

// The name the converter's hints begin with, in the command's runs and the library's alike.
constexpr const char* converter_name = "s3m2qrn";

struct RunResult {
    int exit_code = 0;
    std::string console;  // standard output
    std::string hints;    // standard error: reasons and hints, one line each
};

// What the reading steps leave besides the Song.
struct SongReading {
    Failure failure = Failure::none;
    HeaderInfo header;
};

// The reading steps of a run, in their order, from an open source into a new Song. Stops at the
// first failure; a source whose reads failed ends as Failure::cant_read_source.
SongReading read_song(Source& source, Song& song, int max_instruments, Console& console);

// Prints the failure's message (with `detail` for its "%s"), then the hints made for it, and
// gives its exit code.
int fail(Console& console, Failure failure, const std::string& detail = {});

// The instrument limits -maxinstr admits.
constexpr bool valid_max_instruments(int64_t limit) {
    return limit >= 1 && limit <= instrument_slots;
}

// Reads the whole song from `source`, lets the source go, and writes the module to
// `destination_path` (or, with `into_memory`, into those bytes). Prints everything from the
// reading steps on, the failure's message included, and gives the failure (Failure::none when
// the module was written). With `trim` the module is written trimmed (convert/trim.h).
Failure convert_source(Console& console, std::unique_ptr<Source> source,
                       const std::string& destination_path, int max_instruments,
                       std::vector<uint8_t>* into_memory = nullptr, bool trim = false);
// convert_source, giving the exit code the run ends with.
int convert(Console& console, std::unique_ptr<Source> source, const std::string& destination_path,
            int max_instruments, std::vector<uint8_t>* into_memory = nullptr, bool trim = false);

// Converts S3M bytes into Quarnel bytes with the console text and exit code a run on files
// would give (no banner or command line; the paths only name the files in the console text).
// `output` holds the module only when the exit code is 0.
RunResult convert_bytes(std::span<const uint8_t> source, std::vector<uint8_t>& output,
                        int max_instruments = default_max_instruments,
                        const std::string& source_path = "song.s3m",
                        const std::string& destination_path = "song.qrn", bool trim = false);

}  // namespace s3m2qrn

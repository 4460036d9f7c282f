// Reads S3M bytes into a Song with the converter's own reading steps, for tests that look at
// the Song in between reading and writing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/run.h"
#include "core/song.h"

namespace s3m2qrn::testing {

struct LoadedSong {
    std::unique_ptr<Song> song = std::make_unique<Song>();
    Failure failure = Failure::none;
    Console console;
    int64_t position_after_header = 0;  // where the header step left the source
};

// Runs the converter's reading steps (header, instruments, patterns, panning), stopping at the
// first failure.
LoadedSong load_song(const std::vector<uint8_t>& bytes, int max_instruments = 48);

// The cell of pattern p at (row, channel) in a loaded song.
PatternCell cell_at(const Song& song, int pattern, int row, int channel);

}  // namespace s3m2qrn::testing

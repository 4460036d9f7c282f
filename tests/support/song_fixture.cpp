/*
 * Runs read_song over an in-memory source into a LoadedSong, keeping its failure, console text and
 * the header's instrument_table position, and reads single cells through song_grid.
 */
#include "tests/support/song_fixture.h"

namespace s3m2qrn::testing {

LoadedSong load_song(const std::vector<uint8_t>& bytes, int max_instruments) {
    LoadedSong loaded;
    MemorySource source(bytes);
    SongReading reading = read_song(source, *loaded.song, max_instruments, loaded.console);
    loaded.failure = reading.failure;
    loaded.position_after_header = reading.header.instrument_table;
    return loaded;
}

PatternCell cell_at(const Song& song, int pattern, int row, int channel) {
    return song_grid(song, pattern).cell(row, channel);
}

}  // namespace s3m2qrn::testing

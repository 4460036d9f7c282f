#include "tests/support/song_fixture.h"

namespace s3m2qrn::testing {

LoadedSong::LoadedSong() : song(std::make_unique<Song>()) { song_clear(*song); }

LoadedSong::~LoadedSong() {
    if (song) store_release(*song);
}

LoadedSong load_song(const std::vector<uint8_t>& bytes, int max_instruments) {
    LoadedSong loaded;
    MemorySource source(bytes);
    SourceReader reader(source);
    HeaderInfo info;
    Song& song = *loaded.song;
    loaded.failure = read_s3m_header(reader, song, max_instruments, loaded.console, info);
    loaded.position_after_header = reader.tell();
    if (loaded.failure != Failure::none) return loaded;
    loaded.failure = read_s3m_instruments(reader, info.source_size, song, loaded.console);
    if (loaded.failure != Failure::none) return loaded;
    loaded.failure = read_s3m_patterns(reader, song, loaded.console);
    if (loaded.failure != Failure::none) return loaded;
    read_s3m_panning(reader, info.default_pan, song);
    return loaded;
}

PatternCell cell_at(const Song& song, int pattern, int row, int channel) {
    return song_grid(song, pattern).cell(row, channel);
}

}  // namespace s3m2qrn::testing

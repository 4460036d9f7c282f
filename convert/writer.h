// Writing a Song as a Quarnel module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/effects.h"
#include "core/console.h"
#include "core/failure.h"
#include "core/sink.h"
#include "core/song.h"
#include "qrn/cell.h"
#include "qrn/layout.h"

namespace s3m2qrn {

// The start of the song's pattern offset table; the table must end by the order count at 950.
inline int pattern_table_at(const Song& song) {
    return qrn_layout::pattern_table_at(song.channel_count, song.instrument_count);
}

// Whether the song's pattern offset table ends by the order count at 950.
inline bool pattern_table_fits(const Song& song) {
    return qrn_layout::pattern_table_fits(song.channel_count, song.instrument_count,
                                          song.pattern_count);
}

// What the layout cannot hold: too many patterns for the offset table, or a sample length or
// loop field beyond 24 bits. Failure::none when the song fits.
Failure check_output_limits(const Song& song);

// The most bytes one pattern's stream can take: 64 rows of the longest entry for each of 32
// channels and a row end.
constexpr size_t max_stream_size = grid_rows * (max_channels * max_entry_size + 1);

// Encodes one pattern's stream into `out`, which has room for max_stream_size bytes,
// translating each visited cell's effect with `memory`. Returns the stream's length.
size_t encode_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory,
                             uint8_t* out);
// The same, appended to `out`.
void encode_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory,
                           std::vector<uint8_t>& out);

// Appends one pattern's stream at the sink's position. Returns false when a write failed.
bool write_pattern_stream(PatternGrid grid, int channel_count, EffectMemory& memory, Sink& sink);

// Writes the whole file to an open sink, printing progress. Returns false at the first failed
// write, position change or close.
bool write_quarnel(const Song& song, Sink& sink, Console& console);

// Prints the "Writting" line, refuses a song the layout cannot hold, creates the destination
// and writes it. With `into_memory` the output goes there instead of a file at `path`. The file
// appears only once complete: a failed write leaves the destination as it was.
Failure write_module(const Song& song, const std::string& path, Console& console,
                     std::vector<uint8_t>* into_memory = nullptr);

}  // namespace s3m2qrn

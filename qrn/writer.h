// Writing a Song as a Quarnel module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrn/effects.h"
#include "song/failure.h"
#include "song/io.h"
#include "song/song.h"

namespace s3m2qrn {

// Layout of the fixed frame.
namespace qrn_layout {
constexpr int title_size = 20;
constexpr int pans_at = 24;
constexpr int order_count_at = 950;
constexpr int orders_at = 952;
constexpr int signature_at = 1080;
constexpr int sample_offset_at = 1084;
constexpr int frame_size = 1087;
constexpr int instrument_header_size = 33;
constexpr uint32_t max_field = 16777215;  // every 24-bit field
}  // namespace qrn_layout

// The start of the pattern offset table; the table must end by the order count at 950.
inline int pattern_table_at(const Song& song) {
    return qrn_layout::pans_at + song.channel_count + 2 * song.instrument_count;
}

// Whether the pattern offset table ends by the order count at 950.
inline bool pattern_table_fits(const Song& song) {
    return pattern_table_at(song) + 3 * song.pattern_count <= qrn_layout::order_count_at;
}

// Channel pan on its 0..255 scale to the file's pan byte.
inline uint8_t pan_byte(int32_t pan) { return uint8_t((pan * 128) / 255); }

// A sample's playback rate for middle C to the file's rate word: 8363 * 2048 / c2spd, rounded.
inline uint16_t rate_word(int32_t c2spd) { return uint16_t((34254848 / c2spd + 1) / 2); }

// What the layout cannot hold: too many patterns for the offset table, or a sample length or
// loop field beyond 24 bits. Failure::none when the song fits.
Failure check_output_limits(const Song& song);

// The most bytes one pattern's stream can take: 64 rows of a 6-byte entry for each of 32
// channels and a row end.
constexpr size_t max_stream_size = grid_rows * (max_channels * 6 + 1);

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
// and writes it. With `into_memory` the output goes there instead of a file at `path`. A failed
// write removes what was created.
Failure write_module(const Song& song, const std::string& path, Console& console,
                     std::vector<uint8_t>* into_memory = nullptr);

}  // namespace s3m2qrn

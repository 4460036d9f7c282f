// Reading an S3M module into a Song. The steps run in this order on one source whose
// position each hands on to the next: header, instruments, patterns, panning.
#pragma once

#include <cstdint>
#include <span>

#include "core/console.h"
#include "core/failure.h"
#include "core/song.h"
#include "core/source.h"
#include "s3m/layout.h"

namespace s3m2qrn {

// What the header step hands on to later steps besides the Song.
struct HeaderInfo {
    int64_t source_size = 0;
    uint8_t default_pan = 0;  // 252 announces the channel panning table
    // Where the instrument parapointers begin: after the order list and its pad byte.
    int64_t instrument_table = 0;
};

// Signature, title, counts, channel layout and order list. Leaves the source at the first
// instrument parapointer.
Failure read_s3m_header(SourceReader& source, Song& song, int max_instruments, Console& console,
                        HeaderInfo& info);

// The order list's positions as read_s3m_header keeps them, from the song's bytes alone: empty
// (count 0) for bytes that hold no S3M header or an order count it refuses.
OrderPositions s3m_order_positions(std::span<const uint8_t> s3m);

// One InstrumentSlot per instrument, sample data appended to the store as 8-bit signed bytes.
// Leaves the source at the first pattern parapointer.
Failure read_s3m_instruments(SourceReader& source, int64_t source_size, Song& song,
                             Console& console);

// One cleared and filled PatternGrid per pattern, after the sample data. Leaves the source just
// after the last pattern parapointer. Without `keep_grids` (a song whose pattern table the
// output cannot hold, so no grid is ever written) every packed length is still checked, in the
// same order, but no grid takes room: a header that claims 65535 patterns costs no memory.
Failure read_s3m_patterns(SourceReader& source, Song& song, Console& console,
                          bool keep_grids = true);

// The channel panning table, when the default-pan byte announces one.
void read_s3m_panning(SourceReader& source, uint8_t default_pan, Song& song);

// Unpacks one pattern's packed rows into a grid of 12288 bytes, which must be cleared.
void unpack_pattern(const uint8_t* packed, size_t length, uint8_t* grid);

// S3M note byte to the grid's numbering: 12 * octave + semitone + 12, 255 -> 0, 240..254 kept.
uint8_t translate_note(uint8_t note);

// S3M volume-column byte to (value, kind): 0..64 a volume, 128..192 a pan position, any other
// byte full volume.
struct VolumeEntry {
    uint8_t volume;
    VolumeKind kind;
};
VolumeEntry classify_volume(uint8_t v);

// The largest sample length, loop start and loop length the output format can hold.
constexpr int32_t max_sample_length = 16777215;
constexpr int32_t max_packed_pattern = 10240;

}  // namespace s3m2qrn

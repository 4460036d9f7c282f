// The in-memory song between reading the S3M source and writing the Quarnel file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s3m2qrn {

constexpr int max_channels = 32;
constexpr int max_orders = 128;
// -maxinstr admits up to 128 instruments, so the song has a slot for each of them.
constexpr int instrument_slots = 128;
constexpr int default_max_instruments = 48;

// Playback rates of middle C: the standard one, and the lowest a song keeps (lower ones are
// raised to it, which both formats can hold).
constexpr int32_t standard_c2spd = 8363;
constexpr int32_t lowest_c2spd = 1024;

constexpr int store_step = 262144;
constexpr int grid_rows = 64;
constexpr int cell_size = 6;
constexpr int row_size = max_channels * cell_size;  // 192
constexpr int grid_size = grid_rows * row_size;     // 12288

// Every field starts at zero: a slot the reading steps never fill is an empty instrument.
struct InstrumentSlot {
    uint8_t name[22]{};
    bool has_data = false;
    int32_t length = 0;
    int32_t loop_begin = 0;
    int32_t loop_end = 0;
    bool loop_on = false;
    int32_t volume = 0;
    int32_t c2spd = 0;
    bool sixteen_bit = false;
    int32_t data_offset = 0;
    // Samples of the 8-bit data held in the store from data_offset on: what the source
    // supplied. The rest, up to length, is silence and takes no room (see sample_byte).
    int32_t held = 0;
};

// One growable block holding all sample data and then all pattern grids. Everything in it is
// addressed by offsets from the start of `data`, because the block moves when it grows.
// The store owns its block: it is released when the store (and so the Song) goes away.
struct SampleStore {
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;

    SampleStore() = default;
    ~SampleStore();
    SampleStore(SampleStore&& other) noexcept;
    SampleStore& operator=(SampleStore&& other) noexcept;
};

// The size the store would have if it held everything that the reading steps make room for:
// every sample at its full size (2 x length for a 16-bit one) and every grid. It only counts.
// The store leaves out sample data the source does not supply and grids that are never
// written; this count keeps the 2^31 - 1 limit of the store where it would be if it held
// them, so such a song fails at the same step and with the same message as if it did.
struct StoreBudget {
    int32_t capacity = 0;
    int32_t used = 0;
};

// Where the entries of the S3M order list stand in the song's order list. The reader leaves
// separators ("+++") out, which moves the entries after them up; a jump (B) names a position
// of the S3M list, so it is renumbered through this table to land on the same entry. Positions
// from `count` on (the entry that ended the list, and beyond) keep their number.
//
// Places are numbered the tracker's way wherever people read or give them (the losses report,
// the comparison, --start with an S3M song): the S3M position, separators counted. These two
// give the song's order of a position and back, from this one table.
struct OrderPositions {
    int32_t count = 0;
    int32_t kept = 0;                   // entries kept: the song's order count
    uint8_t kept_before[max_orders]{};  // entries kept before each position

    uint8_t target(uint8_t position) const {
        return position < count ? kept_before[position] : position;
    }
    // The song's order that plays S3M position `position`: -1 for a separator, and for the
    // entry that ended the list or any position past it.
    int order_at(int position) const {
        if (position < 0 || position >= count) return -1;
        const int next = position + 1 < count ? kept_before[position + 1] : kept;
        return next > kept_before[position] ? kept_before[position] : -1;
    }
    // The S3M position of the song's order `order`; -1 for no order of the song.
    int position_of(int order) const {
        for (int p = 0; p < count; ++p) {
            if (order_at(p) == order) return p;
        }
        return -1;
    }
};

// A new Song is all zeros with a store that holds no block; it is about 8 KB, so a run keeps
// it on the heap (std::make_unique<Song>()).
struct Song {
    uint8_t title[32]{};
    int32_t initial_speed = 0;
    int32_t initial_tempo = 0;
    int32_t order_count = 0;
    uint8_t orders[max_orders]{};
    OrderPositions order_positions;
    int32_t sample_format = 0;
    int32_t pattern_count = 0;
    int32_t grid_offset = 0;
    int32_t instrument_count = 0;
    int32_t channel_count = 0;
    int32_t channel_pan[max_channels]{};
    InstrumentSlot instruments[instrument_slots]{};
    SampleStore store;
    StoreBudget budget;
};

// What a cell's volume column sets; stored as this byte in the grid.
enum class VolumeKind : uint8_t {
    none = 0,    // no volume column
    volume = 1,  // the channel's volume, 0 to 64
    pan = 2,     // the channel's pan position, 0 to 64
};

// One unpacked cell: 6 bytes in this order inside a grid.
struct PatternCell {
    uint8_t note;        // 0 none; 12 * octave + semitone + 12; 240..254 passed through
    uint8_t instrument;  // 0 none, else counted from 1
    uint8_t volume;      // 0..64, meaning given by volume_kind
    VolumeKind volume_kind;
    uint8_t command;  // S3M command number, 1 = A; 0 none
    uint8_t info;
};
static_assert(sizeof(PatternCell) == cell_size);

// A view of one 64 x 32 grid of cells inside the store: cell (r, c) starts r * 192 + c * 6 bytes
// in.
struct PatternGrid {
    const uint8_t* bytes;

    PatternCell cell(int row, int channel) const {
        const uint8_t* p = bytes + row * row_size + channel * cell_size;
        return PatternCell{p[0], p[1], p[2], VolumeKind(p[3]), p[4], p[5]};
    }
};

// Makes room for n more bytes: on success capacity - used >= n. Grows in whole steps of
// 262144 bytes, the step count worked out from n alone. `used` is left to the caller.
// Returns false when the store cannot grow; a failed growth leaves the store as it was.
[[nodiscard]] bool store_reserve(Song& song, int32_t n);

// Counts n more bytes in the budget, grown like the store; false when the store could not grow
// that far, else true with n added to the budget's `used`.
[[nodiscard]] bool budget_take(Song& song, int32_t n);

// Byte k (0 to length - 1) of a slot's 8-bit signed sample.
inline uint8_t sample_byte(const Song& song, const InstrumentSlot& slot, int32_t k) {
    return k < slot.held ? song.store.data[size_t(slot.data_offset) + size_t(k)] : 0;
}

inline PatternGrid song_grid(const Song& song, int pattern) {
    return PatternGrid{song.store.data + song.grid_offset + size_t(pattern) * grid_size};
}

}  // namespace s3m2qrn

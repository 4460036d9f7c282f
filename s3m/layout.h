// The on-disk layout of an S3M module: every offset the reader uses, its flag values and the
// rule that turns an instrument header's sample pointer into a file position. Fields are
// little-endian; positions of headers and patterns are stored as 16-byte paragraphs.
#pragma once

#include <cstdint>

namespace s3m2qrn::s3m_layout {

constexpr int64_t paragraph = 16;

// The song header.
namespace header {
constexpr int64_t title = 0;  // 28 bytes, ended by a 0 byte
constexpr int64_t title_size = 28;
constexpr int64_t order_count = 32;       // 16-bit
constexpr int64_t instrument_count = 34;  // 16-bit
constexpr int64_t pattern_count = 36;     // 16-bit
constexpr int64_t flags = 38;             // 16-bit
constexpr int64_t tracker_version = 40;   // 16-bit: the tracker in the high nibble
constexpr int64_t sample_format = 42;     // 16-bit: 1 signed, 2 unsigned sample data
constexpr int64_t signature = 44;         // "SCRM"
constexpr int64_t global_volume = 48;
constexpr int64_t initial_speed = 49;
constexpr int64_t initial_tempo = 50;
constexpr int64_t master_volume = 51;     // bit 7 clear: a mono song
constexpr int64_t default_pan = 53;       // 252 announces the channel panning table
constexpr int64_t channel_settings = 64;  // 32 bytes, one per channel; 255 unused
constexpr int64_t orders = 96;            // order_count bytes, then the parapointers
constexpr int64_t size = 96;              // the fixed part, up to the order list

// Channels of click removal on a Gravis card, before the panning marker.
constexpr int64_t ultra_click_removal = 52;
// 16-bit: the paragraph of a song message that ScreamTracker 3 never writes (0).
constexpr int64_t special = 62;
}  // namespace header

constexpr char signature[4] = {'S', 'C', 'R', 'M'};
constexpr uint8_t unsigned_samples = 2;        // header::sample_format
constexpr uint8_t panning_table_marker = 252;  // header::default_pan
constexpr uint8_t unused_channel = 255;        // a channel setting
constexpr uint8_t last_left_channel = 7;       // settings 0..7 are left channels, 8..15 right
constexpr uint8_t order_separator = 254;       // "+++" between sections of the order list
constexpr uint8_t order_end = 255;             // "---": the end of the order list
constexpr uint8_t order_pad = 255;             // pads an odd-length order list

// An instrument header, counted from its own start.
namespace instrument {
constexpr int64_t type = 0;                  // 1 a sample, 2..7 AdLib instruments
constexpr int64_t sample_pointer_high = 13;  // 8-bit
constexpr int64_t sample_pointer_low = 14;   // 16-bit, paragraphs
constexpr int64_t length = 16;               // 32-bit signed, in samples
constexpr int64_t loop_begin = 20;           // 32-bit signed
constexpr int64_t loop_end = 24;             // 32-bit signed
constexpr int64_t volume = 28;
constexpr int64_t pack = 30;
constexpr int64_t flags = 31;
constexpr int64_t c2spd = 32;  // 32-bit signed: the playback rate of middle C
constexpr int64_t name = 48;   // 28 bytes, of which a Quarnel header keeps 22
constexpr int64_t name_size = 22;

// 16-bit, before the name: the sample's address in a Gravis card's memory.
constexpr int64_t gus_address = 40;
}  // namespace instrument

constexpr uint8_t sample_type = 1;  // instrument::type
constexpr uint8_t loop_flag = 1;    // instrument::flags
constexpr uint8_t stereo_flag = 2;
constexpr uint8_t sixteen_bit_flag = 4;

// The channel panning table that follows the pattern parapointers.
constexpr uint8_t pan_given = 0x20;  // bit 5: the low nibble holds the channel's pan
constexpr uint8_t pan_value = 0x0F;

// A packed pattern: a 16-bit length, then rows of entries, each row ended by a 0 byte.
constexpr int packed_rows = 64;
constexpr uint8_t entry_channel = 0x1F;
constexpr uint8_t entry_note = 0x20;     // note and instrument follow
constexpr uint8_t entry_volume = 0x40;   // the volume column follows
constexpr uint8_t entry_command = 0x80;  // command and info follow

// The position a sample pointer names: the header's high byte and low word of the paragraph
// number.
constexpr int64_t sample_pointer_position(uint32_t high, uint32_t low) {
    return int64_t(low) * paragraph + int64_t(high) * 1048576;
}

// Where a sample's data are read from: a position beyond the source keeps only its low 16 bits.
constexpr int64_t sample_data_position(uint32_t high, uint32_t low, int64_t source_size) {
    int64_t position = sample_pointer_position(high, low);
    return position > source_size ? position % 65536 : position;
}

// The instrument header size a file must hold for every field above.
constexpr int64_t instrument_header_size = 80;

// The fixed header: 32 channel settings end it, and the order list follows.
static_assert(header::channel_settings + 32 == header::size && header::orders == header::size);
static_assert(header::title + header::title_size <= header::order_count);
static_assert(header::signature + int64_t(sizeof signature) <= header::initial_speed);
static_assert(header::size == 96);
// An instrument header: the 28-byte name, then its "SCRS" signature end the 80 bytes.
static_assert(instrument::name + 28 + 4 == instrument_header_size);
static_assert(instrument::c2spd + 4 <= instrument::name);

}  // namespace s3m2qrn::s3m_layout

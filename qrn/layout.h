// The on-disk layout of a Quarnel module: the fixed frame, the instrument headers, the rate
// word and the limits of the 24-bit fields. The writer and the reader both take every offset
// from here.
#pragma once

#include <cstdint>

#include "core/song.h"

namespace s3m2qrn::qrn_layout {

// The frame, 1087 bytes. Counts and pans are single bytes; the rate words and the order count
// are 16-bit little-endian, the pattern offsets and the sample-data offset 24-bit little-endian.
constexpr int title_at = 0;
constexpr int title_size = 20;
constexpr int channel_count_at = 20;
constexpr int instrument_count_at = 21;
constexpr int initial_speed_at = 22;
constexpr int initial_tempo_at = 23;
// One pan byte per channel from here on, then one rate word per instrument, then the pattern
// offset table: where each begins depends on the counts (see pattern_table_at).
constexpr int pans_at = 24;
constexpr int order_count_at = 950;
constexpr int orders_at = 952;
constexpr int signature_at = 1080;
constexpr char signature[4] = {'S', '3', 'M', 'P'};
constexpr int sample_offset_at = 1084;
constexpr int frame_size = 1087;

constexpr int min_channels = 4;

// An instrument header, 33 bytes, one per instrument right after the frame. Lengths and loop
// fields are 24-bit big-endian.
namespace instrument {
constexpr int name = 0;
constexpr int name_size = 22;
constexpr int length = 22;
constexpr int reserved = 25;
constexpr int volume = 26;
constexpr int loop_start = 27;
constexpr int loop_length = 30;
}  // namespace instrument
constexpr int instrument_header_size = 33;
constexpr int max_volume = 64;
constexpr int shortest_loop = 8;

constexpr uint32_t max_field = 16777215;  // every 24-bit field

// A pattern stream entry: a channel byte, then the fields its bits announce.
constexpr uint8_t entry_channel = 0x1F;
constexpr uint8_t entry_instrument = 0x20;  // an instrument byte follows
constexpr uint8_t entry_volume = 0x40;      // a volume byte follows
constexpr uint8_t entry_effect = 0x80;      // an effect byte follows
constexpr uint8_t has_note = 0x80;          // in the instrument byte: a note byte follows
constexpr uint8_t has_parameter = 0x80;     // in the effect byte: a parameter byte follows
constexpr uint8_t volume_base = 1;          // volume byte: volume + 1 (1..65)
constexpr uint8_t pan_base = 129;           // volume byte: pan position + 129 (129..193)

// The rate word holds 8363 * 2048 / c2spd: 2048 for the standard 8363 Hz, 1024 for 16726 Hz.
constexpr uint32_t standard_rate_word = 2048;
constexpr uint32_t middle_c_word = uint32_t(standard_c2spd) * standard_rate_word;  // 17127424

// A sample's playback rate for middle C to the file's rate word, rounded.
constexpr uint16_t rate_word(int32_t c2spd) {
    return uint16_t((2 * middle_c_word / uint32_t(c2spd) + 1) / 2);
}

// The word of the lowest rate a song keeps: the largest word a module holds.
constexpr uint16_t highest_rate_word = rate_word(lowest_c2spd);  // 16726

// The playback rate in Hz that a rate word stands for, rounded; 0 for word 0.
constexpr uint32_t rate_of_word(uint16_t word) {
    return word == 0 ? 0 : (middle_c_word + word / 2u) / word;
}

// The rate words, one per instrument, after the pans.
constexpr int rate_words_at(int channel_count) { return pans_at + channel_count; }

// The start of the pattern offset table, after the pans and the rate words.
constexpr int pattern_table_at(int channel_count, int instrument_count) {
    return rate_words_at(channel_count) + 2 * instrument_count;
}

// Whether a pattern offset table of `pattern_count` entries ends by the order count at 950.
constexpr bool pattern_table_fits(int channel_count, int instrument_count, int pattern_count) {
    return pattern_table_at(channel_count, instrument_count) + 3 * pattern_count <= order_count_at;
}

// How many patterns fit in the table with these counts.
constexpr int patterns_that_fit(int channel_count, int instrument_count) {
    int room = order_count_at - pattern_table_at(channel_count, instrument_count);
    return room > 0 ? room / 3 : 0;
}

// The fields follow each other without gaps and end where the frame and headers end.
static_assert(title_at + title_size == channel_count_at);
static_assert(channel_count_at + 1 == instrument_count_at);
static_assert(instrument_count_at + 1 == initial_speed_at);
static_assert(initial_speed_at + 1 == initial_tempo_at);
static_assert(initial_tempo_at + 1 == pans_at);
static_assert(order_count_at + 2 == orders_at);
static_assert(orders_at + max_orders == signature_at);
static_assert(signature_at + int(sizeof signature) == sample_offset_at);
static_assert(sample_offset_at + 3 == frame_size);
static_assert(frame_size == 1087);
// With 8-bit counts the pattern offset table always begins before the order count.
static_assert(pattern_table_at(255, 255) < order_count_at);
static_assert(instrument::name + instrument::name_size == instrument::length);
static_assert(instrument::length + 3 == instrument::reserved);
static_assert(instrument::reserved + 1 == instrument::volume);
static_assert(instrument::volume + 1 == instrument::loop_start);
static_assert(instrument::loop_start + 3 == instrument::loop_length);
static_assert(instrument::loop_length + 3 == instrument_header_size);
static_assert(instrument_header_size == 33);
// A volume byte's two ranges neither overlap nor reach 0 (no byte) or past a byte.
static_assert(volume_base > 0 && volume_base + max_volume < pan_base &&
              pan_base + max_volume < 256);
// The 7 channel bits of an entry hold every channel.
static_assert(entry_channel + 1 >= max_channels);
static_assert(rate_of_word(rate_word(standard_c2spd)) == uint32_t(standard_c2spd));

// Channel pan on its 0..255 scale to the file's pan byte.
constexpr uint8_t pan_byte(int32_t pan) { return uint8_t((pan * 128) / 255); }

}  // namespace s3m2qrn::qrn_layout

#include "compare/reference_song.h"

#include <algorithm>

#include "s3m/layout.h"

namespace s3m2qrn {

namespace {

// Frames of silence after a one-shot sample: the interpolation reads past the end, so a few
// suffice for the last value the mixer holds to be silence.
constexpr uint32_t padding_frames = 64;

namespace header = s3m_layout::header;
namespace instrument = s3m_layout::instrument;

constexpr size_t instrument_header_size = size_t(s3m_layout::instrument_header_size);

// What ScreamTracker 3 writes as the click-removal count of a song it saved.
constexpr uint8_t st3_ultra_clicks = 16;

uint32_t u16(const std::vector<uint8_t>& f, size_t at) {
    return at + 2 <= f.size() ? uint32_t(f[at] | f[at + 1] << 8) : 0;
}
uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
    return at + 4 <= f.size() ? u16(f, at) | u16(f, at + 2) << 16 : 0;
}
void put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    put16(f, at, v & 0xFFFF);
    put16(f, at + 2, v >> 16);
}

// Appends the sample data of one instrument header with silence after each channel's data,
// and points the header at it.
void pad_sample(std::vector<uint8_t>& f, size_t sample_header, bool unsigned_samples) {
    if (sample_header + instrument_header_size > f.size() ||
        f[sample_header + instrument::type] != s3m_layout::sample_type) {
        return;
    }
    const uint8_t flags = f[sample_header + instrument::flags];
    const uint32_t length = u32(f, sample_header + instrument::length);
    if ((flags & s3m_layout::loop_flag) != 0 || length == 0 || length > (1u << 24)) return;
    const size_t width = (flags & s3m_layout::sixteen_bit_flag) != 0 ? 2 : 1;
    const size_t parts = (flags & s3m_layout::stereo_flag) != 0 ? 2 : 1;
    const size_t data = size_t(s3m_layout::sample_pointer_position(
        f[sample_header + instrument::sample_pointer_high],
        u16(f, sample_header + instrument::sample_pointer_low)));
    std::vector<uint8_t> silence(padding_frames * width, 0);
    if (unsigned_samples) {
        for (size_t k = width - 1; k < silence.size(); k += width) silence[k] = 0x80;
    }
    std::vector<uint8_t> padded;
    for (size_t part = 0; part < parts; ++part) {
        const size_t from = data + part * length * width;
        const size_t to = from + length * width;
        // Bytes past the file's end read as 0, as libopenmpt reads a cut file.
        for (size_t k = from; k < to; ++k) padded.push_back(k < f.size() ? f[k] : 0);
        padded.insert(padded.end(), silence.begin(), silence.end());
    }
    constexpr size_t paragraph_size = s3m_layout::paragraph;
    f.resize((f.size() + paragraph_size - 1) / paragraph_size * paragraph_size, 0);
    const size_t paragraph = f.size() / paragraph_size;
    f.insert(f.end(), padded.begin(), padded.end());
    f[sample_header + instrument::sample_pointer_high] = uint8_t(paragraph >> 16);
    put16(f, sample_header + instrument::sample_pointer_low, uint32_t(paragraph & 0xFFFF));
    put32(f, sample_header + instrument::length, length + padding_frames);
}

}  // namespace

ReferenceSong reference_song(std::span<const uint8_t> s3m, bool as_st3) {
    ReferenceSong song;
    song.bytes.assign(s3m.begin(), s3m.end());
    std::vector<uint8_t>& f = song.bytes;
    if (f.size() < size_t(header::size)) return song;
    if (as_st3) {
        put16(f, header::tracker_version, st3_version_word);
        // With that word, libopenmpt takes a click-removal count of 0 as the mark of ModPlug
        // Tracker or Velvet Studio, which ScreamTracker 3 never writes: it gets one.
        if (f[header::ultra_click_removal] == 0) f[header::ultra_click_removal] = st3_ultra_clicks;
    }
    song.version_word = uint16_t(u16(f, header::tracker_version));
    const bool unsigned_samples = u16(f, header::sample_format) == s3m_layout::unsigned_samples;
    const size_t orders = u16(f, header::order_count);
    size_t pointers = size_t(header::orders) + orders;
    // A pad byte of 255 after an odd-length order list belongs to it, as the converter reads.
    // libopenmpt, as ScreamTracker 3, reads the instrument pointers right after the counted
    // orders, one byte early in such a song, and plays silence or noise: the copy counts the pad
    // as an order, the list's end marker, so both read the same song.
    if (orders % 2 == 1 && pointers < f.size() && f[pointers] == s3m_layout::order_pad) {
        ++pointers;
        put16(f, header::order_count, uint32_t(orders + 1));
    }
    const size_t instruments = u16(f, header::instrument_count);
    std::vector<size_t> headers;
    for (size_t i = 0; i < instruments; ++i) {
        const uint32_t paragraph = u16(f, pointers + 2 * i);
        if (paragraph != 0) headers.push_back(size_t(paragraph) * size_t(s3m_layout::paragraph));
    }
    for (size_t sample_header : headers) {
        // ScreamTracker 3 playing through a Sound Blaster writes 1 as a sample's address in
        // the Gravis card's memory; without it libopenmpt does not take the file for its own.
        if (as_st3 && sample_header + instrument_header_size <= f.size() &&
            f[sample_header + instrument::type] == s3m_layout::sample_type &&
            u16(f, sample_header + instrument::gus_address) == 0) {
            put16(f, sample_header + instrument::gus_address, 1);
        }
        pad_sample(f, sample_header, unsigned_samples);
    }
    return song;
}

std::vector<uint8_t> explained_song(std::span<const uint8_t> s3m, bool as_st3) {
    std::vector<uint8_t> f(s3m.begin(), s3m.end());
    if (as_st3 && f.size() >= size_t(header::size)) {
        put16(f, header::tracker_version, st3_version_word);
    }
    return f;
}

}  // namespace s3m2qrn

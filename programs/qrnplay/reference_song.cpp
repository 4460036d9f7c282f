#include "programs/qrnplay/reference_song.h"

#include <algorithm>

namespace s3m2qrn {

namespace {

// Frames of silence after a one-shot sample: the interpolation reads past the end, so a few
// suffice for the last value the mixer holds to be silence.
constexpr uint32_t padding_frames = 64;

// Header fields of the S3M file and of its instrument headers.
constexpr size_t order_count_at = 32, instrument_count_at = 34, version_at = 40;
constexpr size_t sample_format_at = 42, ultra_clicks_at = 52, orders_at = 96;
constexpr uint8_t st3_ultra_clicks = 16;
constexpr size_t memseg_high_at = 13, memseg_at = 14, length_at = 16, flags_at = 31, gus_at = 40;
constexpr uint8_t flag_loop = 1, flag_stereo = 2, flag_16bit = 4;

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
void pad_sample(std::vector<uint8_t>& f, size_t header, bool unsigned_samples) {
    if (header + 80 > f.size() || f[header] != 1) return;
    const uint8_t flags = f[header + flags_at];
    const uint32_t length = u32(f, header + length_at);
    if ((flags & flag_loop) != 0 || length == 0 || length > (1u << 24)) return;
    const size_t width = (flags & flag_16bit) != 0 ? 2 : 1;
    const size_t parts = (flags & flag_stereo) != 0 ? 2 : 1;
    const size_t data =
        size_t(uint32_t(f[header + memseg_high_at]) << 16 | u16(f, header + memseg_at)) * 16;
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
    f.resize((f.size() + 15) / 16 * 16, 0);
    const size_t paragraph = f.size() / 16;
    f.insert(f.end(), padded.begin(), padded.end());
    f[header + memseg_high_at] = uint8_t(paragraph >> 16);
    put16(f, header + memseg_at, uint32_t(paragraph & 0xFFFF));
    put32(f, header + length_at, length + padding_frames);
}

}  // namespace

ReferenceSong reference_song(std::span<const uint8_t> s3m, bool as_st3) {
    ReferenceSong song;
    song.bytes.assign(s3m.begin(), s3m.end());
    std::vector<uint8_t>& f = song.bytes;
    if (f.size() < orders_at) return song;
    if (as_st3) {
        put16(f, version_at, st3_version_word);
        // With that word, libopenmpt takes a click-removal count of 0 as the mark of ModPlug
        // Tracker or Velvet Studio, which ScreamTracker 3 never writes: it gets one.
        if (f[ultra_clicks_at] == 0) f[ultra_clicks_at] = st3_ultra_clicks;
    }
    song.version_word = uint16_t(u16(f, version_at));
    const bool unsigned_samples = u16(f, sample_format_at) == 2;
    const size_t orders = u16(f, order_count_at);
    size_t pointers = orders_at + orders;
    // A pad byte of 255 after an odd-length order list belongs to it, as the converter reads.
    if (orders % 2 == 1 && pointers < f.size() && f[pointers] == 255) ++pointers;
    const size_t instruments = u16(f, instrument_count_at);
    std::vector<size_t> headers;
    for (size_t i = 0; i < instruments; ++i) {
        const uint32_t paragraph = u16(f, pointers + 2 * i);
        if (paragraph != 0) headers.push_back(size_t(paragraph) * 16);
    }
    for (size_t header : headers) {
        // ScreamTracker 3 playing through a Sound Blaster writes 1 as a sample's address in
        // the Gravis card's memory; without it libopenmpt does not take the file for its own.
        if (as_st3 && header + 80 <= f.size() && f[header] == 1 && u16(f, header + gus_at) == 0) {
            put16(f, header + gus_at, 1);
        }
        pad_sample(f, header, unsigned_samples);
    }
    return song;
}

}  // namespace s3m2qrn

#include "compare/reference_song.h"

#include <algorithm>

#include "s3m/layout.h"
#include "s3m/views.h"

namespace s3m2qrn {

namespace {

// Frames of silence after a one-shot sample: the interpolation reads past the end, so a few
// suffice for the last value the mixer holds to be silence.
constexpr uint32_t padding_frames = 64;

namespace header = s3m_layout::header;
namespace instrument = s3m_layout::instrument;

constexpr size_t instrument_header_size = size_t(s3m_layout::instrument_header_size);

// The last paragraph a pattern's 16-bit pointer can name.
constexpr size_t last_pattern_paragraph = 0xFFFF;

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

// Appends `bytes` at the file's next paragraph and returns that paragraph.
uint32_t append_paragraphs(std::vector<uint8_t>& f, const std::vector<uint8_t>& bytes) {
    constexpr size_t paragraph_size = s3m_layout::paragraph;
    f.resize((f.size() + paragraph_size - 1) / paragraph_size * paragraph_size, 0);
    const size_t paragraph = f.size() / paragraph_size;
    f.insert(f.end(), bytes.begin(), bytes.end());
    return uint32_t(paragraph);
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
    const uint32_t paragraph = append_paragraphs(f, padded);
    f[sample_header + instrument::sample_pointer_high] = uint8_t(paragraph >> 16);
    put16(f, sample_header + instrument::sample_pointer_low, uint32_t(paragraph & 0xFFFF));
    put32(f, sample_header + instrument::length, length + padding_frames);
}

// The packed rows the converter reads of the pattern at `at`: the bytes up to the length word's
// count (or the file's end), an entry cut by that end kept with its groups before the cut, and
// the rows the bytes leave out ended empty. Empty when those bytes complete the 64 rows.
std::vector<uint8_t> rows_as_read(const std::vector<uint8_t>& f, size_t at) {
    if (at + 2 > f.size()) return {};
    const size_t end = std::min(f.size(), at + 2 + u16(f, at));
    const std::span<const uint8_t> packed(f.data() + at + 2, end - (at + 2));
    std::vector<uint8_t> rows{0, 0};  // the length word, set below
    int row = 0;
    const PackedRows walked = walk_packed_rows(packed, [&](int entry_row, const PackedEntry& e) {
        for (; row < entry_row; ++row) rows.push_back(0);
        const size_t mask_at = rows.size();
        rows.push_back(e.channel);
        if (e.has_note) {
            rows[mask_at] |= s3m_layout::entry_note;
            rows.insert(rows.end(), {e.note, e.instrument});
        }
        if (e.has_volume) {
            rows[mask_at] |= s3m_layout::entry_volume;
            rows.push_back(e.volume);
        }
        if (e.has_command) {
            rows[mask_at] |= s3m_layout::entry_command;
            rows.insert(rows.end(), {e.command, e.info});
        }
    });
    if (walked.complete()) return {};
    for (; row < s3m_layout::packed_rows; ++row) rows.push_back(0);
    put16(rows, 0, uint32_t(rows.size() - 2));
    return rows;
}

// A pattern whose packed bytes end before its 64th row does: the converter ends the rows there
// and plays the rest of the pattern empty, but libopenmpt reads on past the length word's count
// into whatever follows, the padding and the next pattern's bytes, and plays them as cells (a
// speed command among them slows the rest of the song). The copy gets the rows as the converter
// reads them, so both play the same cells.
void end_rows_as_read(std::vector<uint8_t>& f, size_t pattern_pointers, size_t patterns) {
    for (size_t p = 0; p < patterns; ++p) {
        const size_t pointer = pattern_pointers + 2 * p;
        const uint32_t paragraph = u16(f, pointer);
        if (paragraph == 0) continue;
        const std::vector<uint8_t> rows =
            rows_as_read(f, size_t(paragraph) * size_t(s3m_layout::paragraph));
        // A pattern pointer names one of the file's first 65536 paragraphs: in a longer file
        // the pattern stays as it is.
        const size_t next_paragraph =
            (f.size() + size_t(s3m_layout::paragraph) - 1) / size_t(s3m_layout::paragraph);
        if (rows.empty() || next_paragraph > last_pattern_paragraph) continue;
        put16(f, pointer, append_paragraphs(f, rows));
    }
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
    const size_t pattern_pointers = pointers + 2 * instruments;
    if (pattern_pointers + 2 * u16(f, header::pattern_count) <= f.size()) {
        end_rows_as_read(f, pattern_pointers, u16(f, header::pattern_count));
    }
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

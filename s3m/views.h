// Typed views of the S3M song header and instrument headers over s3m/layout.h, and the one walk
// of a pattern's packed rows: the reader and the losses analysis read S3M bytes through these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "core/source.h"
#include "s3m/layout.h"

namespace s3m2qrn {

// Bytes of the S3M read where they are: the order list and the parapointer tables; whatever
// lies past the end reads as 0.
struct S3mBytes {
    Source& source;
    int64_t size() const { return source.size(); }
    bool holds(int64_t at, int64_t n) const { return at >= 0 && at + n <= size(); }
    uint8_t u8(int64_t at) const {
        uint8_t b = 0;
        if (holds(at, 1)) source.read_at(at, &b, 1);
        return b;
    }
    uint32_t u16(int64_t at) const { return uint32_t(u8(at)) | uint32_t(u8(at + 1)) << 8; }
};

// The fixed song header (up to the order list). Bytes the source does not hold read as 0.
struct S3mHeaderView {
    std::array<uint8_t, size_t(s3m_layout::header::size)> bytes{};

    static S3mHeaderView read(Source& source);
    static S3mHeaderView read(SourceReader& source);  // leaves it after the header

    uint32_t u8(int64_t at) const { return bytes[size_t(at)]; }
    uint32_t u16(int64_t at) const { return get_le16(&bytes[size_t(at)]); }

    uint32_t order_count() const { return u16(s3m_layout::header::order_count); }
    uint32_t instrument_count() const { return u16(s3m_layout::header::instrument_count); }
    uint32_t pattern_count() const { return u16(s3m_layout::header::pattern_count); }
    uint32_t flags() const { return u16(s3m_layout::header::flags); }
    uint32_t tracker_version() const { return u16(s3m_layout::header::tracker_version); }
    uint32_t sample_format() const { return u16(s3m_layout::header::sample_format); }
    uint32_t global_volume() const { return u8(s3m_layout::header::global_volume); }
    uint32_t initial_speed() const { return u8(s3m_layout::header::initial_speed); }
    uint32_t initial_tempo() const { return u8(s3m_layout::header::initial_tempo); }
    uint32_t master_volume() const { return u8(s3m_layout::header::master_volume); }
    uint32_t default_pan() const { return u8(s3m_layout::header::default_pan); }
    uint32_t ultra_click_removal() const { return u8(s3m_layout::header::ultra_click_removal); }
    uint32_t special() const { return u16(s3m_layout::header::special); }
    bool signature_matches() const;
    const uint8_t* title() const { return &bytes[size_t(s3m_layout::header::title)]; }
    uint32_t channel_setting(int channel) const {
        return u8(s3m_layout::header::channel_settings + channel);
    }
};
static_assert(sizeof(S3mHeaderView) == s3m_layout::header::size);

// One instrument header. `held` counts the bytes the source holds; the others read as 0.
struct S3mSampleHeaderView {
    std::array<uint8_t, size_t(s3m_layout::instrument_header_size)> bytes{};
    size_t held = 0;

    static S3mSampleHeaderView read(Source& source, int64_t at);
    static S3mSampleHeaderView read(SourceReader& source, int64_t at);  // leaves it after

    bool whole() const { return held == bytes.size(); }
    uint32_t u8(int64_t at) const { return bytes[size_t(at)]; }
    uint32_t u16(int64_t at) const { return get_le16(&bytes[size_t(at)]); }
    int32_t s32(int64_t at) const { return get_le32s(&bytes[size_t(at)]); }

    uint32_t type() const { return u8(s3m_layout::instrument::type); }
    uint32_t sample_pointer_high() const { return u8(s3m_layout::instrument::sample_pointer_high); }
    uint32_t sample_pointer_low() const { return u16(s3m_layout::instrument::sample_pointer_low); }
    int32_t length() const { return s32(s3m_layout::instrument::length); }
    int32_t loop_begin() const { return s32(s3m_layout::instrument::loop_begin); }
    int32_t loop_end() const { return s32(s3m_layout::instrument::loop_end); }
    uint32_t volume() const { return u8(s3m_layout::instrument::volume); }
    uint32_t pack() const { return u8(s3m_layout::instrument::pack); }
    uint32_t flags() const { return u8(s3m_layout::instrument::flags); }
    // The c2spd word; each of its bytes the source does not hold is the byte of `fallback`.
    int32_t c2spd(int32_t fallback = 0) const;
    const uint8_t* name() const { return &bytes[size_t(s3m_layout::instrument::name)]; }
};
static_assert(sizeof(S3mSampleHeaderView::bytes) == s3m_layout::instrument_header_size);

// One entry of a packed row: the channel and the field groups it holds.
struct PackedEntry {
    int channel = 0;
    bool has_note = false, has_volume = false, has_command = false;
    uint8_t note = 0, instrument = 0, volume = 0, command = 0, info = 0;
};

// How a walk through packed rows ended.
struct PackedRows {
    int rows = 0;      // rows ended by their 0 byte, up to 64
    bool cut = false;  // a field group reached past the bytes
    bool complete() const { return rows == s3m_layout::packed_rows; }
};

// Walks a pattern's packed rows (after the length word), handing each entry with its row to
// `visit`, until the 64th row ends or the bytes do. A field group that would reach past the
// bytes ends the walk: the entry is handed with the groups before it.
template <typename Visit>
PackedRows walk_packed_rows(std::span<const uint8_t> packed, Visit&& visit) {
    namespace l = s3m_layout;
    PackedRows out;
    size_t i = 0;
    const size_t length = packed.size();
    while (i < length && out.rows < l::packed_rows) {
        const uint8_t what = packed[i++];
        if (what == 0) {
            ++out.rows;
            continue;
        }
        PackedEntry e;
        e.channel = what & l::entry_channel;
        const auto fits = [&](size_t n) {
            if (length - i < n) out.cut = true;
            return !out.cut;
        };
        if ((what & l::entry_note) && fits(2)) {
            e.has_note = true;
            e.note = packed[i];
            e.instrument = packed[i + 1];
            i += 2;
        }
        if ((what & l::entry_volume) && fits(1)) {
            e.has_volume = true;
            e.volume = packed[i];
            i += 1;
        }
        if ((what & l::entry_command) && fits(2)) {
            e.has_command = true;
            e.command = packed[i];
            e.info = packed[i + 1];
            i += 2;
        }
        visit(out.rows, e);
        if (out.cut) break;
    }
    return out;
}

}  // namespace s3m2qrn

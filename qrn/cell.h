// One cell of a Quarnel pattern stream: its record, the meaning of its volume byte, and its
// bytes. The writer encodes cells here; the reader, the renderer and qrninfo read the volume
// byte through volume_column; the reader decodes the rest in decode_pattern_stream.
#pragma once

#include <cstdint>

#include "core/song.h"
#include "qrn/layout.h"

namespace s3m2qrn {

// The volume byte: none is no byte, volume is volume + 1 (1 to 65), pan is position + 129
// (129 to 193). VolumeKind is the song's (core/song.h).

struct VolumeColumn {
    VolumeKind kind = VolumeKind::none;
    uint8_t value = 0;  // 0 to 64
};

// The byte of a volume column; 0 (no byte) for kind none.
constexpr uint8_t volume_byte(VolumeColumn column) {
    switch (column.kind) {
        case VolumeKind::volume:
            return uint8_t(column.value + qrn_layout::volume_base);
        case VolumeKind::pan:
            return uint8_t(column.value + qrn_layout::pan_base);
        default:
            return 0;
    }
}

// What a volume byte sets: kind none for a byte outside 1 to 65 and 129 to 193.
constexpr VolumeColumn volume_column(uint8_t byte) {
    constexpr int top = qrn_layout::max_volume;
    if (byte >= qrn_layout::volume_base && byte <= qrn_layout::volume_base + top) {
        return {VolumeKind::volume, uint8_t(byte - qrn_layout::volume_base)};
    }
    if (byte >= qrn_layout::pan_base && byte <= qrn_layout::pan_base + top) {
        return {VolumeKind::pan, uint8_t(byte - qrn_layout::pan_base)};
    }
    return {};
}

struct QrnEntry {
    uint32_t offset = 0;          // file offset of the channel byte
    uint8_t channel = 0;          // bits 0..4 of the channel byte
    bool has_instrument = false;  // channel byte bit 5: an instrument byte follows
    uint8_t instrument = 0;       // bits 0..6 of the instrument byte (0 = none)
    bool has_note = false;        // instrument byte bit 7: a note byte follows
    uint8_t note = 0;
    bool has_volume = false;     // channel byte bit 6
    uint8_t volume_byte = 0;     // raw: see volume_column
    bool has_effect = false;     // channel byte bit 7
    uint8_t effect = 0;          // bits 0..6 of the effect byte
    bool has_parameter = false;  // effect byte bit 7
    uint8_t parameter = 0;       // 0 when there is no parameter byte
};

// The most bytes one entry takes: channel, instrument, note, volume, effect, parameter.
constexpr int max_entry_size = 6;

// Writes the entry's bytes at `at` (room for max_entry_size) as its flags announce them and
// gives the byte after them. An entry that announces nothing writes nothing. Inline: the writer
// encodes every cell of a song through it.
inline uint8_t* encode_entry(const QrnEntry& e, uint8_t* at) {
    uint8_t flags = 0;
    if (e.has_instrument) flags |= qrn_layout::entry_instrument;
    if (e.has_volume) flags |= qrn_layout::entry_volume;
    if (e.has_effect) flags |= qrn_layout::entry_effect;
    if (flags == 0) return at;

    *at++ = uint8_t(flags | (e.channel & qrn_layout::entry_channel));
    if (e.has_instrument) {
        *at++ = e.has_note ? uint8_t(e.instrument | qrn_layout::has_note) : e.instrument;
        if (e.has_note) *at++ = e.note;
    }
    if (e.has_volume) *at++ = e.volume_byte;
    if (e.has_effect) {
        *at++ = e.has_parameter ? uint8_t(e.effect | qrn_layout::has_parameter) : e.effect;
        if (e.has_parameter) *at++ = e.parameter;
    }
    return at;
}

}  // namespace s3m2qrn

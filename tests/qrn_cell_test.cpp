// The Quarnel cell: what each volume byte means at the edges of its two ranges, and the bytes
// of entries announcing each combination of fields.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qrn/cell.h"
#include "qrn/cell_text.h"
#include "qrn/reader.h"

namespace s3m2qrn {
namespace {

// Bytes 1 to 65 mean volume 0 to 64 (byte minus 1), and 129 to 193 mean pan 0 to 64 (byte minus
// 129), so 161 is pan 32. Bytes 0, 66 to 128 and 194 to 255 mean nothing and are written back as
// 0.
TEST(QrnCell, VolumeBytesAtTheEdgesOfTheirRanges) {
    struct Case {
        uint8_t byte;
        VolumeKind kind;
        uint8_t value;
    };
    const Case cases[] = {
        {0, VolumeKind::none, 0},     {1, VolumeKind::volume, 0}, {65, VolumeKind::volume, 64},
        {66, VolumeKind::none, 0},    {128, VolumeKind::none, 0}, {129, VolumeKind::pan, 0},
        {193, VolumeKind::pan, 64},   {194, VolumeKind::none, 0}, {255, VolumeKind::none, 0},
        {33, VolumeKind::volume, 32}, {161, VolumeKind::pan, 32},
    };
    for (const Case& c : cases) {
        // Traced as an int, so the byte shows as a number and not as a character.
        SCOPED_TRACE(int(c.byte));
        const VolumeColumn column = volume_column(c.byte);
        EXPECT_EQ(column.kind, c.kind);
        EXPECT_EQ(column.value, c.value);
        // Every byte that means something is written back as it was read.
        EXPECT_EQ(volume_byte(column), c.kind == VolumeKind::none ? 0 : c.byte);
    }
}

// As these cases show, the first byte holds the channel in its low five bits plus one flag per
// field group: 0x20 for instrument and note, 0x40 for volume, 0x80 for effect. A high bit on the
// instrument byte announces a note byte, and a high bit on the effect byte announces a parameter
// byte. So "every field" on channel 4 is 0xE4.
TEST(QrnCell, EntriesEncodeAndDecodeToTheSameFields) {
    struct Case {
        const char* name;
        QrnEntry entry;
        std::vector<uint8_t> bytes;
    };
    // An entry that announces no field encodes to no bytes at all, whatever its channel.
    QrnEntry nothing, note, instrument_only, volume, effect, parameter_only, full;
    nothing.channel = 3;
    note.channel = 1, note.has_instrument = note.has_note = true, note.note = 60;
    instrument_only.channel = 2, instrument_only.has_instrument = true,
    instrument_only.instrument = 5;
    volume.channel = 31, volume.has_volume = true, volume.volume_byte = 161;
    effect.channel = 0, effect.has_effect = true, effect.effect = 13;
    parameter_only.has_effect = parameter_only.has_parameter = true, parameter_only.parameter = 7;
    full = {0, 4, true, 99, true, 200, true, 65, true, 85, true, 0x44};
    const Case cases[] = {
        {"nothing announced", nothing, {}},
        {"note without instrument", note, {0x21, 0x80, 60}},
        {"instrument alone", instrument_only, {0x22, 5}},
        {"pan", volume, {0x5F, 161}},
        {"effect without parameter", effect, {0x80, 13}},
        {"parameter of effect 0", parameter_only, {0x80, 0x80, 7}},
        {"every field", full, {0xE4, 99 | 0x80, 200, 65, 85 | 0x80, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, max_entry_size + 1> out{};
        const size_t size = size_t(encode_entry(c.entry, out.data()) - out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(size)), c.bytes);
        // An entry with no bytes leaves nothing to decode.
        if (c.bytes.empty()) continue;
        // The reader's decoder gives back the fields; a row with an entry for channel 31 ends
        // there, any other needs its end byte.
        std::vector<uint8_t> stream = c.bytes;
        stream.push_back(0);
        std::vector<QrnViolation> violations;
        const QrnPattern p =
            decode_pattern_stream(stream, 0, uint32_t(stream.size()), 32, 0, violations);
        ASSERT_FALSE(p.rows.empty());
        ASSERT_EQ(p.rows[0].entries.size(), 1u);
        const QrnEntry& got = p.rows[0].entries[0];
        EXPECT_EQ(got.channel, c.entry.channel);
        EXPECT_EQ(got.has_note, c.entry.has_note);
        EXPECT_EQ(got.note, c.entry.note);
        EXPECT_EQ(got.instrument, c.entry.instrument);
        EXPECT_EQ(got.has_volume, c.entry.has_volume);
        EXPECT_EQ(got.volume_byte, c.entry.volume_byte);
        EXPECT_EQ(got.has_effect, c.entry.has_effect);
        EXPECT_EQ(got.effect, c.entry.effect);
        EXPECT_EQ(got.parameter, c.entry.parameter);
    }
}

// Notes from 12 upward run twelve to an octave with the octave as one hex digit: 60 is (60 - 12) /
// 12 = octave 4, C, and 195 is 183 / 12 = 15 remainder 3, so D#F. 254 is the cut. Bytes 240 to 253
// show as ~ plus hex, and the bytes that name no note (below 12, from 196 up, and 255) show as ?
// plus hex.
TEST(QrnCellText, NotesAsATrackerShowsThem) {
    const std::pair<uint8_t, const char*> cases[] = {
        {12, "C-0"},  {60, "C-4"},  {61, "C#4"}, {71, "B-4"}, {195, "D#F"}, {254, "^^^"},
        {240, "~F0"}, {253, "~FD"}, {0, "?00"},  {11, "?0B"}, {196, "?C4"}, {255, "?FF"},
    };
    for (const auto& [note, name] : cases) EXPECT_EQ(note_name(note), name) << int(note);
}

// Four columns: note, instrument in two digits, volume as v or p plus its decimal value, and
// effect and parameter in two hex digits each (10 and 15 give 0A0F). A volume byte with no meaning
// shows ? plus the byte in hex, so 100 is ?64. A null cell shows as empty.
TEST(QrnCellText, CellsAsThePatternViewShowsThem) {
    const auto entry = [](auto fill) {
        QrnEntry e;
        fill(e);
        return e;
    };
    struct Case {
        QrnEntry cell;
        const char* text;
    };
    const Case cases[] = {
        {entry([](QrnEntry&) {}), "... .. ... ...."},
        {entry([](QrnEntry& e) {
             e.has_note = e.has_instrument = e.has_volume = e.has_effect = true;
             e.note = 60, e.instrument = 1, e.volume_byte = 65, e.effect = 10, e.parameter = 15;
         }),
         "C-4 01 v64 0A0F"},
        {entry([](QrnEntry& e) { e.has_volume = true, e.volume_byte = 129; }), "... .. p00 ...."},
        {entry([](QrnEntry& e) { e.has_volume = true, e.volume_byte = 193; }), "... .. p64 ...."},
        {entry([](QrnEntry& e) { e.has_volume = true, e.volume_byte = 100; }), "... .. ?64 ...."},
        // Instrument 0 is no instrument.
        {entry([](QrnEntry& e) { e.has_instrument = true, e.has_note = true, e.note = 254; }),
         "^^^ .. ... ...."},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_text(&c.cell), c.text);
    EXPECT_EQ(cell_text(nullptr), "... .. ... ....");
}

}  // namespace
}  // namespace s3m2qrn

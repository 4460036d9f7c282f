/*
 * Checks the S3M pattern path at both ends: packed pattern bytes are unpacked into a zeroed grid
 * of 64 rows of fixed-size cells, and a grid is encoded back into a row stream whose effects go
 * through a shared EffectMemory. The grid tests read cells through PatternGrid, whose cell fields
 * run note, instrument, volume, volume kind, command, info. The stream tests build grids cell by
 * cell with Grid. The last test runs a whole song through convert_bytes and compares the output
 * byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/run.h"
#include "convert/writer.h"
#include "core/bytes.h"
#include "s3m/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/song_fixture.h"

namespace s3m2qrn {
namespace {

using testing::cell_at;
using testing::cmd;
using testing::layout_of;
using testing::load_song;
using testing::LoadedSong;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// Volume-column kinds, short for the cell tables below.
constexpr VolumeKind no = VolumeKind::none, vol = VolumeKind::volume, pan = VolumeKind::pan;

using Bytes = std::vector<uint8_t>;

Bytes unpack(const Bytes& packed) {
    // The grid starts zeroed, so any cell the packed data never reaches reads back as empty.
    Bytes grid(grid_size, 0);
    unpack_pattern(packed.data(), packed.size(), grid.data());
    return grid;
}

PatternCell cell(const Bytes& grid, int row, int channel) {
    return PatternGrid{grid.data()}.cell(row, channel);
}

// The expected pairs give high nibble * 12 + low nibble + 12, e.g. 0x4B = 4*12 + 11 + 12 = 71, so
// a low nibble above 11 spills into the next octave (0x1C and 0x20 both give 36). Values 0xF0 to
// 0xFE pass unchanged and 0xFF becomes 0; translate_note and the unpacker must agree on each.
TEST(Unpacking, NoteNumbers) {
    const std::pair<uint8_t, uint8_t> notes[] = {{0x00, 12},  {0x4B, 71}, {0xEF, 195}, {0xF0, 240},
                                                 {0xFE, 254}, {0xFF, 0},  {0x1C, 36},  {0x20, 36}};
    for (auto [in, out] : notes) {
        EXPECT_EQ(translate_note(in), out) << int(in);
        EXPECT_EQ(cell(unpack({0x20, in, 3}), 0, 0).note, out) << int(in);
    }
}

// Byte 0x40 flags a volume entry on channel 0. Inputs 0 to 64 are kept, 65 to 127 and 193 to 255
// clamp to volume 64, and 128 to 192 become a pan position of the input minus 128 (192 gives 64).
TEST(Unpacking, VolumeColumnKinds) {
    struct Case {
        uint8_t in, volume;
        VolumeKind kind;
    };
    for (Case c : {Case{0, 0, vol}, Case{64, 64, vol}, Case{65, 64, vol}, Case{127, 64, vol},
                   Case{128, 0, pan}, Case{192, 64, pan}, Case{193, 64, vol}, Case{255, 64, vol}}) {
        PatternCell got = cell(unpack({0x40, c.in}), 0, 0);
        EXPECT_EQ(got.volume, c.volume) << int(c.in);
        EXPECT_EQ(got.volume_kind, c.kind) << int(c.in);
    }
}

// The 0x05 byte and the 0x43 entry name the same channel. They must merge into the cell that 0x23
// started rather than clear it; 0x50 gives note 5*12 + 12 = 72.
TEST(Unpacking, RowsChannelsAndMergedEntries) {
    Bytes packed;
    packed.insert(packed.end(), 7, 0);                   // rows 0..6 empty
    packed.insert(packed.end(), {0x23, 0x50, 0x02});     // row 7, channel 3: note, instrument
    packed.insert(packed.end(), {0x05});                 // channel byte with nothing
    packed.insert(packed.end(), {0x43, 0x20});           // same cell: volume
    packed.insert(packed.end(), {0x9F, 0x04, 0x10, 0});  // channel 31: command D 0x10
    Bytes grid = unpack(packed);
    PatternCell c = cell(grid, 7, 3);
    EXPECT_EQ(c.note, 72);
    EXPECT_EQ(c.instrument, 2);
    EXPECT_EQ(c.volume, 32);
    EXPECT_EQ(c.volume_kind, VolumeKind::volume);
    PatternCell last = cell(grid, 7, 31);
    EXPECT_EQ(last.command, 4);
    EXPECT_EQ(last.info, 0x10);
    EXPECT_EQ(cell(grid, 7, 5).note, 0);
    EXPECT_EQ(cell(grid, 7, 5).volume_kind, VolumeKind::none);
    EXPECT_EQ(cell(grid, 8, 3).note, 0);
}

// The row-63 entry is inserted before the 64th row end. The entry after that end would fall on row
// 64 and must leave the grid untouched, hence the comparison of the whole grid.
TEST(Unpacking, StopsAfterSixtyFourRows) {
    Bytes packed(64, 0);
    packed.insert(packed.end(), {0x20, 0x50, 1, 0});      // would be row 64
    packed.insert(packed.begin() + 63, {0x21, 0x40, 1});  // row 63
    Bytes grid = unpack(packed);
    EXPECT_EQ(cell(grid, 63, 1).note, 60);
    Bytes expected(grid_size, 0);
    // Row 63, channel 1 at six bytes per cell: note first, then instrument.
    expected[63 * 192 + 6] = 60;
    expected[63 * 192 + 7] = 1;
    EXPECT_EQ(grid, expected);
}

// Each case ends inside a group. A group with too few bytes is dropped along with any later
// groups, while earlier complete groups stay: 0xE1 keeps note 48, instrument 1 and volume 32 but
// loses a command with only one byte.
TEST(Unpacking, AGroupCutByTheEndIsDroppedWithTheGroupsAfterIt) {
    struct Case {
        Bytes packed;
        PatternCell expected;
    };
    const Case cases[] = {
        {{0x21, 0x30}, {0, 0, 0, no, 0, 0}},
        {{0xE1, 0x30, 0x01, 0x20, 0x04}, {48, 1, 32, vol, 0, 0}},
        {{0xC1, 0x20}, {0, 0, 32, vol, 0, 0}},
        {{0xC1}, {0, 0, 0, no, 0, 0}},
    };
    for (const Case& c : cases) {
        PatternCell got = cell(unpack(c.packed), 0, 1);
        // memcmp holds every byte of the cell to the expected one, not just the named fields.
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << ::testing::PrintToString(c.packed);
    }
}

// A nullopt entry stands for a pattern with no data in the file.
S3mBuilder pattern_song(std::vector<std::optional<Bytes>> patterns) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::none()};
    b.patterns = std::move(patterns);
    return b;
}

TEST(Patterns, PackedLengthLimit) {
    // Exactly 10240 packed bytes still load. Only the first entry, note 0x50 (72) with instrument
    // 1 on channel 0, carries anything.
    Bytes full(10240, 0x05);  // channel bytes that carry nothing
    full[0] = 0x20;
    full[1] = 0x50;
    full[2] = 0x01;
    LoadedSong ok = load_song(pattern_song({full}).build());
    EXPECT_EQ(ok.failure, Failure::none);
    EXPECT_EQ(cell_at(*ok.song, 0, 0, 0).note, 72);

    Bytes over(10241, 0);
    std::vector<uint8_t> out;
    // Pattern 0 is a lone row end, so the failure comes from the 10241-byte second pattern,
    // reported after the instruments have loaded.
    RunResult r = convert_bytes(pattern_song({Bytes{0}, over}).build(), out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(
        r.console.find("  - instruments loaded\nError - invalid data in source (invalid pattern "
                       "data)!\n\n"),
        std::string::npos)
        << r.console;
}

TEST(Patterns, MissingOrCutPackedDataGiveEmptyOrShortPatterns) {
    S3mPattern p;
    p.note(0, 1, s3m_note(5, 0), 1).note(1, 2, s3m_note(5, 0), 1);
    S3mBuilder b = pattern_song({std::nullopt, Bytes{}, p.pack(), p.pack()});
    Bytes bytes = b.build();
    // Pattern 3 points past the end of the file; pattern 2 is cut after its first row.
    put_le16(&bytes[layout_of(b).pattern_parapointers + 6], 0xFFFF);
    // Keeps pattern 2's two-byte length word and six data bytes, enough for row 0's entry but not
    // row 1's.
    bytes.resize(layout_of(b).pattern_data[2] + 2 + 6);
    LoadedSong loaded = load_song(bytes);
    ASSERT_EQ(loaded.failure, Failure::none);
    const Song& song = *loaded.song;
    for (int pattern : {0, 1, 3}) {
        const uint8_t* grid = song.store.data + song.grid_offset + pattern * grid_size;
        EXPECT_EQ(Bytes(grid, grid + grid_size), Bytes(grid_size, 0)) << pattern;
    }
    EXPECT_EQ(cell_at(song, 2, 0, 1).note, 72);
    EXPECT_EQ(cell_at(song, 2, 1, 2).note, 0);
    // A grid is reserved for each of the four patterns, including the missing, empty and
    // unreachable ones.
    EXPECT_EQ(song.store.used, 4 * grid_size);
}

TEST(Patterns, NoPatternsStillReportsLoading) {
    LoadedSong loaded = load_song(pattern_song({}).build());
    EXPECT_EQ(loaded.failure, Failure::none);
    // With no patterns, no grid storage is used, yet the loading message is still printed.
    EXPECT_EQ(loaded.song->store.used, 0);
    EXPECT_NE(loaded.console.text.find("  - patterns loaded\n\n"), std::string::npos);
}

// A grid built cell by cell for the stream tests.
struct Grid {
    Bytes bytes = Bytes(grid_size, 0);
    Grid& set(int row, int channel, PatternCell c) {
        // Copies the cell's raw bytes into place, relying on PatternCell being cell_size bytes
        // laid out as in the grid.
        std::memcpy(&bytes[size_t(row * row_size + channel * cell_size)], &c, cell_size);
        return *this;
    }
    // Takes the caller's memory so a test can inspect what the encoding left there.
    Bytes encode(int nch, EffectMemory& memory) const {
        Bytes out;
        encode_pattern_stream(PatternGrid{bytes.data()}, nch, memory, out);
        return out;
    }
    Bytes encode(int nch) const {
        EffectMemory memory{};
        return encode(nch, memory);
    }
};

// The stream of a pattern whose first row is `row` and whose other 63 rows are empty.
Bytes first_row(Bytes row) {
    row.insert(row.end(), 63, 0);
    return row;
}

// The first byte of each entry is the channel plus flags: 0x20 note/instrument, 0x40 volume, 0x80
// effect. Volume is written as value + 1 (0 gives 0x01) and a pan adds 0x80 (32 gives 0xA1). An
// instrument byte gains its top bit when a note byte follows, and an effect byte gains it when a
// parameter follows (0x8A 0x0F, but 0x0A alone). A row whose last entry is on channel nch - 1 gets
// no row end.
TEST(Stream, SingleRows) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, PatternCell>> cells;  // channel, cell in row 0
        Bytes row;
    };
    const Case cases[] = {
        {"empty", {}, {0}},
        {"instrument on the last channel", {{3, {0, 5, 0, no, 0, 0}}}, {0x23, 0x05}},
        {"note and instrument", {{0, {60, 1, 0, no, 0, 0}}}, {0x20, 0x81, 0x3C, 0x00}},
        {"note alone", {{1, {60, 0, 0, no, 0, 0}}}, {0x21, 0x80, 0x3C, 0x00}},
        {"volume 0 is written", {{1, {0, 0, 0, vol, 0, 0}}}, {0x41, 0x01, 0x00}},
        {"pan position", {{1, {0, 0, 32, pan, 0, 0}}}, {0x41, 0xA1, 0x00}},
        {"everything",
         {{2, {60, 1, 64, vol, cmd('D'), 0x0F}}},
         {0xE2, 0x81, 0x3C, 0x41, 0x8A, 0x0F, 0}},
        {"effect without parameter", {{0, {0, 0, 0, no, cmd('D'), 0}}}, {0x80, 0x0A, 0}},
        {"arpeggio is code 0", {{0, {0, 0, 0, no, cmd('J'), 0x37}}}, {0x80, 0x80, 0x37, 0}},
        {"speed", {{0, {0, 0, 0, no, cmd('A'), 6}}}, {0x80, 0xC1, 0x06, 0}},
        {"dropped command gives no entry", {{0, {0, 0, 0, no, cmd('V'), 0x40}}}, {0}},
        {"channels 0 and 3",
         {{0, {0, 2, 0, no, 0, 0}}, {3, {0, 3, 0, no, 0, 0}}},
         {0x20, 0x02, 0x23, 0x03}},
        {"channels 0 and 2",
         {{0, {0, 2, 0, no, 0, 0}}, {2, {0, 3, 0, no, 0, 0}}},
         {0x20, 0x02, 0x22, 0x03, 0x00}},
        {"note off passes", {{0, {254, 0, 0, no, 0, 0}}}, {0x20, 0x80, 0xFE, 0}},
        {"unknown volume kind", {{0, {0, 0, 9, VolumeKind(3), 0, 0}}}, {0}},
        {"channel beyond nch", {{4, {60, 1, 64, vol, cmd('A'), 1}}}, {0}},
        // Instrument numbers above 127 do not fit the 7-bit field: written as none.
        {"instrument 200 alone", {{0, {0, 200, 0, no, 0, 0}}}, {0}},
        {"instrument 200 with a note", {{0, {60, 200, 0, no, 0, 0}}}, {0x20, 0x80, 0x3C, 0}},
        {"instrument 127", {{0, {0, 127, 0, no, 0, 0}}}, {0x20, 0x7F, 0}},
    };
    for (const Case& c : cases) {
        Grid grid;
        for (auto [channel, value] : c.cells) grid.set(0, channel, value);
        // Every expected row is followed by 63 row ends for the empty rows.
        EXPECT_EQ(grid.encode(4), first_row(c.row)) << c.name;
    }
}

TEST(Stream, PatternBreakEndsThePatternAfterItsRow) {
    Grid grid;
    grid.set(10, 0, {0, 0, 0, no, cmd('C'), 0});
    grid.set(10, 1, {60, 1, 0, no, 0, 0});
    grid.set(20, 2, {0, 0, 0, no, cmd('D'), 0x07});
    EffectMemory memory{};
    // The break on row 10 ends the stream after that row's end byte: 10 empty row ends, then row
    // 10's entries, and nothing for rows 11 to 63.
    Bytes stream = grid.encode(4, memory);
    Bytes expected(10, 0);
    expected.insert(expected.end(), {0x80, 0x0D, 0x21, 0x81, 0x3C, 0x00});
    EXPECT_EQ(stream, expected);
    // Row 20 was never translated: its slide left nothing to recall.
    bool end_pattern = false;
    EXPECT_EQ(translate_effect(memory, 2, cmd('D'), 0, end_pattern).parameter, 0);

    Grid last_row;
    last_row.set(63, 3, {0, 0, 0, no, cmd('C'), 0});
    Bytes full = last_row.encode(4);
    // 63 row ends plus the break entry's two bytes; a break on the last channel needs no row end.
    EXPECT_EQ(full.size(), 63u + 2);

    Grid beyond;
    beyond.set(5, 4, {0, 0, 0, no, cmd('C'), 0});
    // Channel 4 is not below nch, so its break is ignored and all 64 rows are written empty.
    EXPECT_EQ(beyond.encode(4), Bytes(64, 0));
}

TEST(Stream, BreakOnTheLastChannelLeavesOutTheRowEnd) {
    Grid grid;
    grid.set(0, 3, {0, 0, 0, no, cmd('C'), 0x20});
    EXPECT_EQ(grid.encode(4), (Bytes{0x83, 0x8D, 0x20}));
}

TEST(Conversion, SmallMultiPatternSongByteForByte) {
    S3mBuilder b;
    b.title = "two patterns";
    b.instruments = {S3mInstrument::sample8("i", {0x80, 0x90, 0x70, 0x80})};
    S3mPattern p0;
    p0.note(0, 0, s3m_note(5, 0), 1).volume(0, 0, 40).command(0, 0, cmd('D'), 0x05);
    // s3m_note(5, 0) becomes note 72 (0x48), as the stream below shows.
    p0.note(0, 5, s3m_note(5, 0), 1);  // channel 5 of a 4-channel song: dropped
    p0.command(1, 3, cmd('A'), 6);
    p0.command(2, 2, cmd('C'), 0);
    p0.command(3, 0, cmd('D'), 0x09);  // after the break: never written or remembered
    S3mPattern p1;
    p1.command(0, 0, cmd('D'), 0);
    b.add_pattern(p0).add_pattern(p1);
    b.orders = {1, 0};  // the memory follows pattern numbers, not the order list

    std::vector<uint8_t> out;
    RunResult r = convert_bytes(b.build(), out);
    ASSERT_EQ(r.exit_code, 0) << r.console;

    // Row 0 carries instrument 1 with note 72, volume 40 + 1, and D 0x05. Row 1 has speed on the
    // last channel with no row end. Row 2's break on channel 2 ends the pattern, so row 3's D 0x09
    // never appears.
    Bytes p0_stream = {0xE0, 0x81, 0x48, 0x29, 0x8A, 0x05, 0x00,
                       0x83, 0xC1, 0x06, 0x82, 0x0D, 0x00};
    // D 0 recalls 0x05 from pattern 0, although the order list plays pattern 1 first.
    Bytes p1_stream = first_row({0x80, 0x8A, 0x05, 0x00});
    Bytes expected(1087, 0);
    std::memcpy(expected.data(), "two patterns", 12);
    expected[20] = 4;
    expected[21] = 1;
    expected[22] = 6;
    expected[23] = 125;
    Bytes pans = {32, 96, 32, 96, 0x00, 0x08, 0x60, 0x04, 0x00, 0x6D, 0x04, 0x00};
    std::copy(pans.begin(), pans.end(), expected.begin() + 24);
    expected[950] = 2;
    expected[952] = 1;
    std::memcpy(&expected[1080], "S3MP", 4);
    // 1087 header bytes plus the 33-byte instrument header give 1120; the 13 and 67 stream bytes
    // follow, so this points just past the pattern streams, where the sample data starts.
    put_le24(&expected[1084], 1120 + 13 + 67);
    Bytes header(33, 0);
    header[0] = 'i';
    header[24] = 4;
    header[26] = 64;
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), p0_stream.begin(), p0_stream.end());
    expected.insert(expected.end(), p1_stream.begin(), p1_stream.end());
    // The unsigned samples 0x80, 0x90, 0x70, 0x80 with their top bit flipped.
    expected.insert(expected.end(), {0x00, 0x10, 0xF0, 0x00});
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace s3m2qrn

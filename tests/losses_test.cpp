/*
 * Checks analyze_losses and format_losses: a song built to hold every kind of loss is checked
 * group by group for kind, key, audibility, count, first place and text. Groups are looked up with
 * `report.find(kind, key)`; each one counts every place but keeps at most loss_places_kept of them
 * unless all_loss_places is passed, and carries a title, a why and a hint. Further tests follow
 * the tracker's shared effect memory through the order list, jumps, breaks and pattern loops.
 * Others cover files cut inside sample or pattern data, pattern length words that count too few
 * bytes, refused songs, random damage and the example song.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/losses.h"
#include "convert/run.h"
#include "programs/qrninfo/qrninfo.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

constexpr uint8_t c4 = s3m_note(4, 0);

// A song holding one or more of every kind of loss.
std::vector<uint8_t> lossy_song() {
    // The instruments and cells below are placed so that each loss kind in the main test's table
    // arises at a known place.
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(0);
    // Channels 0 to 5 get these settings and the rest keep default_channels(0). The report counts
    // three ignored settings, the first at channel 2 (setting 16).
    const uint8_t settings[6] = {0, 8, 16 /* AdLib */, 9, 255 /* unused */, 130 /* muted */};
    std::copy(std::begin(settings), std::end(settings), b.channel_settings.begin());

    // Instrument 1 in the report: 16-bit, stereo, a loop end of 120 past its length of 100 (pulled
    // to 100), volume 80 (capped to 64) and c2spd 500 (raised to 1024).
    S3mInstrument wide = S3mInstrument::sample16("wide", std::vector<int16_t>(100, 12345));
    wide.flags |= 2 | 1;  // stereo, looped
    wide.loop_begin = 10;
    wide.loop_end = 120;
    wide.volume = 80;
    wide.c2spd = 500;
    // Instrument 2: the loop from 100 to 107 spans 7 samples, so it is switched off.
    S3mInstrument short_loop =
        S3mInstrument::sample8("short loop", std::vector<uint8_t>(200, 0x90));
    short_loop.flags = 1;
    short_loop.loop_begin = 100;
    short_loop.loop_end = 107;
    S3mInstrument adlib = S3mInstrument::none("adlib");
    adlib.type = 2;
    S3mInstrument cut = S3mInstrument::sample8("cut", std::vector<uint8_t>(10, 0x90));
    cut.length = 1000;  // its data lie last in the file: 990 bytes are missing
    // Reported instruments count from 1: tiny, with length 3, is instrument 4 and too short, and
    // cut is instrument 5.
    b.instruments = {wide, short_loop, adlib, S3mInstrument::sample8("tiny", {1, 2, 3}), cut};

    S3mPattern first;
    first.command(0, 0, cmd('V'), 0x40).command(0, 1, cmd('S'), 0xB1).command(0, 2, cmd('Q'), 0x43);
    first.command(0, 3, cmd('E'), 0xE3);
    first.command(1, 0, cmd('I'), 0x12).command(1, 1, cmd('D'), 0x04);
    first.command(2, 1, cmd('D'), 0x00);
    first.note(3, 0, testing::note_off, 0).note(3, 3, c4, 9);
    first.note(4, 4, c4, 1).note(4, 7, c4, 1);
    first.command(5, 0, cmd('C'), 0x00);
    first.note(6, 0, c4, 1).command(10, 1, cmd('A'), 0x06);
    S3mPattern second;
    second.note(0, 5, c4, 2);
    b.add_pattern(first).add_pattern(second);
    // The 255 at order 2 ends the list, so the two entries after it (orders 3 and 4) are cut.
    b.orders = {0, 1, 255, 1, 0};

    std::vector<uint8_t> bytes = b.build();
    // Byte 51 is the master volume byte; clearing its top bit gives the mono_song loss.
    bytes[51] &= 0x7F;  // mono
    return bytes;
}

// A LossPlace's coordinates to compare, with -1 for each one the loss does not name.
struct Place {
    int pattern = -1, row = -1, channel = -1, instrument = -1, order = -1;
};
Place cell(int p, int r, int c) { return {p, r, c, -1, -1}; }
Place instrument(int i) { return {-1, -1, -1, i, -1}; }
Place channel(int c) { return {-1, -1, c, -1, -1}; }
Place order(int o) { return {-1, -1, -1, -1, o}; }

// One expected group: its kind and key, and what the report must give for its first place.
struct Expected {
    LossKind kind;
    const char* key;
    Audibility audibility;
    uint64_t count;
    Place first;
    const char* what;
};

// The 22 expected groups add up to the totals in the text. Changes the sound: 10 kinds over 12
// places, because channel settings count 3. May change: 5 kinds and 5 places. No audible change: 7
// kinds over 9 places, because rows after the break and cut orders count 2 each.
TEST(Losses, NamesEveryKindOfLossInASongBuiltToHoldThemWithItsAudibilityAndHint) {
    using A = Audibility;
    const Expected expected[] = {
        {LossKind::file_cut, "", A::may_change, 1, instrument(5),
         "990 of 1000 data bytes past the end, silent"},
        {LossKind::command_dropped, "I", A::changes, 1, cell(0, 1, 0), "I12"},
        {LossKind::command_dropped, "V", A::changes, 1, cell(0, 0, 0), "V40"},
        {LossKind::s_subcommand_dropped, "SBx", A::changes, 1, cell(0, 0, 1), "SB1"},
        {LossKind::q_volume_dropped, "", A::changes, 1, cell(0, 0, 2),
         "Q43 -> retrigger 93 (code 14)"},
        {LossKind::extra_fine_rounded, "", A::changes, 1, cell(0, 0, 3),
         "EE3 -> fine portamento down 20 (code 14)"},
        {LossKind::memory_recalled, "", A::none, 1, cell(0, 2, 1),
         "D00 -> volume slide 04 (code 10)"},
        {LossKind::rows_after_break, "", A::none, 2, cell(0, 6, 0), ""},
        {LossKind::channel_above_count, "", A::none, 1, cell(0, 4, 7), ""},
        {LossKind::channel_setting_ignored, "", A::changes, 3, channel(2), "setting 16 (AdLib)"},
        {LossKind::mono_song, "", A::changes, 1, Place{},
         "the stereo bit of the master volume byte is clear"},
        {LossKind::order_list_cut, "end mark", A::none, 2, order(3), "pattern 1"},
        {LossKind::sample_16bit, "", A::may_change, 1, instrument(1), ""},
        {LossKind::sample_stereo, "", A::changes, 1, instrument(1), ""},
        {LossKind::sample_too_short, "", A::may_change, 1, instrument(4), "length 3"},
        {LossKind::loop_switched_off, "", A::changes, 1, instrument(2), "loop 100 to 107"},
        {LossKind::loop_pulled_inside, "", A::may_change, 1, instrument(1),
         "loop 10 to 120 -> 10 to 100"},
        {LossKind::volume_clamped, "", A::none, 1, instrument(1), "volume 80 -> 64"},
        {LossKind::rate_clamped, "", A::none, 1, instrument(1), "c2spd 500 -> 1024"},
        {LossKind::non_sample_instrument, "", A::changes, 1, instrument(3), "type 2"},
        {LossKind::note_passed_through, "254", A::none, 1, cell(0, 3, 0), "note cut ^^"},
        {LossKind::instrument_above_count, "", A::may_change, 1, cell(0, 3, 3), "instrument 9"},
    };
    LossReport report = analyze_losses(lossy_song());
    ASSERT_EQ(report.failure, Failure::none);
    for (const Expected& e : expected) {
        // The key separates groups of one kind, such as "I" and "V" under command_dropped.
        SCOPED_TRACE(std::string(loss_kind_key(e.kind)) + " " + e.key);
        const LossGroup* g = report.find(e.kind, e.key);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->audibility, e.audibility);
        EXPECT_EQ(g->count, e.count);
        ASSERT_FALSE(g->places.empty());
        const LossPlace& p = g->places.front();
        EXPECT_EQ(p.pattern, e.first.pattern);
        EXPECT_EQ(p.row, e.first.row);
        EXPECT_EQ(p.channel, e.first.channel);
        EXPECT_EQ(p.instrument, e.first.instrument);
        EXPECT_EQ(p.order, e.first.order);
        EXPECT_EQ(p.what, e.what);
        // Every group must explain itself with a title, a reason and a hint.
        EXPECT_FALSE(g->title.empty());
        EXPECT_FALSE(g->why.empty());
        EXPECT_FALSE(g->hint.empty());
    }
    // Equal sizes mean the report holds no group beyond those listed.
    EXPECT_EQ(report.groups.size(), std::size(expected)) << format_losses(report, "lossy.s3m");
    EXPECT_NE(report.find(LossKind::order_list_cut)->title.find("end mark (---) at order 2"),
              std::string::npos);
    EXPECT_NE(report.find(LossKind::file_cut)
                  ->title.find("the file ends at byte " + std::to_string(lossy_song().size()) +
                               "; past that end lie the sample data of instrument 5"),
              std::string::npos);

    // The text: groups under their headings, tracker notation, names, and the totals.
    const std::string text = format_losses(report, "lossy.s3m");
    // The text numbers channels from 1 while LossPlace counts them from 0. For example, I12 at
    // channel 0 prints as "channel 1", and setting 16 at channel 2 as "channel 3".
    for (const char* part : {
             "Losses converting \"lossy.s3m\":\nChanges the sound:\n- command I (tremor) ",
             "\nMay change the sound:\n- the file ends at byte ",
             "    instrument 5 \"cut\": 990 of 1000 data bytes past the end, silent\n",
             "    pattern 0 row 1 channel 1: I12\n",
             "    pattern 0 row 0 channel 3: Q43 -> retrigger 93 (code 14)\n",
             "    channel 3: setting 16 (AdLib)\n",
             "    order 3: pattern 1\n",
             "    to change: replace the AdLib instrument with a sampled one",
             "\nMay change the sound:\n- ",
             "\nNo audible change:\n- ",
             "\nChanges the sound: 10 kinds, 12 places; May change the sound: 5 kinds, 5 places; "
             "No audible change: 7 kinds, 9 places\n",
         }) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // The headings come in falling order of audibility.
    EXPECT_LT(text.find("Changes the sound:"), text.find("May change the sound:"));
    EXPECT_LT(text.find("May change the sound:"), text.find("No audible change:"));
}

TEST(Losses, TheConverterStillWritesAValidModuleForTheLossySong) {
    std::vector<uint8_t> out;
    RunResult r = convert_bytes(lossy_song(), out);
    ASSERT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(read_quarnel(out).valid());
}

// Each pattern holds W commands at rows 0, 3, 6, 9 and 12, and both patterns are played, so 10
// places are counted. The text's "7 more" follows from the 3 places kept, in song order, so the
// third is row 6's W03.
TEST(Losses, CountsEveryPlaceButKeepsTheFirstFewInSongOrder) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("s", {1, 2, 3, 4})};
    S3mPattern p;
    for (int r = 0; r < 5; ++r) p.command(r * 3, r % 4, cmd('W'), uint8_t(r + 1));
    b.add_pattern(p).add_pattern(p);
    b.orders = {0, 1};
    LossReport report = analyze_losses(b.build());
    ASSERT_EQ(report.groups.size(), 1u);
    const LossGroup& g = report.groups[0];
    EXPECT_EQ(g.count, 10u);
    ASSERT_EQ(g.places.size(), loss_places_kept);
    EXPECT_EQ(g.places[2].row, 6);
    EXPECT_EQ(g.places[2].what, "W03");
    EXPECT_NE(format_losses(report, "w.s3m").find("    ... and 7 more (--all lists every one)\n"),
              std::string::npos);
    // With all_loss_places every place is kept; the tenth is pattern 1's W05.
    const LossReport all = analyze_losses(b.build(), default_max_instruments, all_loss_places);
    ASSERT_EQ(all.groups[0].places.size(), 10u);
    EXPECT_EQ(all.groups[0].places[9].pattern, 1);
    EXPECT_EQ(all.groups[0].places[9].what, "W05");
}

// The writer carries remembered values in pattern-number order; whether a tracker playing the
// order list recalls the same ones decides whether the recall can be heard: certainly when the
// first pass through the list plays another value, possibly when only the loop back does.
TEST(Losses, RecalledValuesAreAudibleOnlyWhereTheOrderListPlaysPatternsOutOfNumberOrder) {
    // In each case the recall in pattern 1, row 0 follows pattern 0's row 63 in number order,
    // which is the value the writer carries.
    struct Case {
        const char* name;
        uint8_t first_command, first_info;    // pattern 0, row 63, channel 1
        uint8_t second_command, second_info;  // pattern 1, row 0, channel 1
        std::vector<uint8_t> orders;
        LossKind kind;
        Audibility audibility;
        int pattern;
        const char* what;
    } cases[] = {
        {"in number order",
         cmd('F'),
         0xF2,
         cmd('E'),
         0x00,
         {0, 1},
         LossKind::memory_recalled,
         Audibility::none,
         1,
         "E00 -> fine portamento down 22 (code 14)"},
        // Orders are numbered as the S3M list holds them, separator included.
        {"pattern 1 played first",
         cmd('F'),
         0xF2,
         cmd('E'),
         0x00,
         {254, 1, 0},
         LossKind::memory_shared,
         Audibility::changes,
         1,
         "E00 -> fine portamento down 22 (code 14); played at order 1, a tracker recalls no "
         "effect"},
        {"looping back",
         cmd('D'),
         0x00,
         cmd('D'),
         0x04,
         {0, 1},
         LossKind::memory_recalled_out_of_order,
         Audibility::may_change,
         0,
         "D00 -> volume slide 00 (code 10); played at order 0 when the song loops, a tracker "
         "recalls volume slide 04 (code 10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b;
        b.instruments = {S3mInstrument::sample8("s", {1, 2, 3, 4})};
        S3mPattern first, second;
        first.command(63, 1, c.first_command, c.first_info);
        second.command(0, 1, c.second_command, c.second_info);
        b.add_pattern(first).add_pattern(second);
        b.orders = c.orders;
        LossReport report = analyze_losses(b.build());
        ASSERT_EQ(report.groups.size(), 1u) << format_losses(report, "m.s3m");
        const LossGroup& g = report.groups[0];
        EXPECT_EQ(g.kind, c.kind);
        EXPECT_EQ(g.audibility, c.audibility);
        EXPECT_EQ(g.places[0].pattern, c.pattern);
        EXPECT_EQ(g.places[0].what, c.what);
    }
}

// The tracker's shared memory is followed as the song plays: a jump skips the pattern that
// would have set the value recalled, a break lands past the row that would have, and a pattern
// loop plays a recall again after a later row set another value. Walking the order list
// straight through gives the opposite verdict in each case.
TEST(Losses, SharedMemoryIsFollowedThroughJumpsBreaksAndPatternLoops) {
    // One command to place in one of the three patterns.
    struct Cell {
        int pattern, row, channel;
        uint8_t command, info;
    };
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::vector<uint8_t> orders;
        LossKind kind;
        const char* what;  // of the recall in pattern 2 (jump), 1 (break) or 0 (loop)
    } cases[] = {
        {"a jump skips the pattern that sets the value",
         {{0, 0, 0, cmd('B'), 2},
          {0, 0, 1, cmd('D'), 0x04},
          {1, 0, 1, cmd('F'), 0xF2},
          {2, 0, 1, cmd('E'), 0x00}},
         {0, 1, 2},
         LossKind::memory_shared,
         "E00 -> fine portamento down 22 (code 14); played at order 2, a tracker recalls "
         "portamento down 04 (code 2)"},
        {"a break lands past the row that sets the value",
         {{0, 0, 0, cmd('C'), 0x20},
          {0, 0, 1, cmd('F'), 0xF2},
          {1, 0, 1, cmd('D'), 0x04},
          {1, 20, 1, cmd('E'), 0x00}},
         {0, 1},
         LossKind::memory_recalled,
         "E00 -> fine portamento down 22 (code 14)"},
        {"a pattern loop plays the recall again after another value",
         {{0, 0, 1, cmd('F'), 0xF2},
          {0, 1, 0, cmd('S'), 0xB0},
          {0, 1, 1, cmd('E'), 0x00},
          {0, 2, 1, cmd('D'), 0x04},
          {0, 3, 0, cmd('S'), 0xB1}},
         {0},
         LossKind::memory_shared,
         "E00 -> fine portamento down 22 (code 14); played at order 0, a tracker recalls "
         "portamento down 04 (code 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b;
        b.instruments = {S3mInstrument::sample8("s", {1, 2, 3, 4})};
        std::vector<S3mPattern> patterns(3);
        for (const Cell& cell : c.cells) {
            patterns[size_t(cell.pattern)].command(cell.row, cell.channel, cell.command, cell.info);
        }
        for (const S3mPattern& p : patterns) b.add_pattern(p);
        b.orders = c.orders;
        const LossReport report = analyze_losses(b.build());
        // The recall must be reported under its one kind only, not also under the other or the
        // out-of-order one.
        const LossKind other =
            c.kind == LossKind::memory_shared ? LossKind::memory_recalled : LossKind::memory_shared;
        EXPECT_EQ(report.find(other), nullptr) << format_losses(report, "m.s3m");
        EXPECT_EQ(report.find(LossKind::memory_recalled_out_of_order), nullptr);
        const LossGroup* g = report.find(c.kind);
        EXPECT_NE(g, nullptr) << format_losses(report, "m.s3m");
        if (g == nullptr) continue;  // the other cases still run
        EXPECT_EQ(g->count, 1u);
        EXPECT_EQ(g->places[0].what, c.what);
    }
}

// The file ends 5 bytes before the end of pattern 0's packed data, counted after its 2-byte length
// word.
TEST(Losses, PatternDataCutByTheEndOfTheFile) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::none("n")};
    S3mPattern p;
    p.note(0, 0, c4, 1).note(1, 1, c4, 1);
    b.add_pattern(p);
    std::vector<uint8_t> bytes = b.build();
    const size_t packed = p.pack().size();
    bytes.resize(testing::layout_of(b).pattern_data[0] + 2 + packed - 5);
    LossReport report = analyze_losses(bytes);
    const LossGroup* g = report.find(LossKind::file_cut);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->title, "the file ends at byte " + std::to_string(bytes.size()) +
                            "; past that end lie pattern 0");
    EXPECT_EQ(g->places[0].pattern, 0);
    EXPECT_EQ(g->places[0].what, "5 of " + std::to_string(packed) + " packed bytes past the end");
}

// ScreamTracker 3 counts the length word's own two bytes in the packed length: a complete song
// whose last pattern ends the file is not cut, one that lacks a byte of its rows is.
TEST(Losses, APatternEndingExactlyAtTheEndOfTheFileIsComplete) {
    // Once the word counts packed + 2 and the file ends right after the rows, nothing is cut.
    // Dropping one byte, the end of row 63, gives a file_cut that may change the sound.
    S3mBuilder b;
    b.instruments = {S3mInstrument::none("n")};
    S3mPattern p;
    p.note(0, 0, c4, 1).note(63, 1, c4, 1);
    b.add_pattern(p);
    const size_t at = testing::layout_of(b).pattern_data[0];
    const size_t packed = p.pack().size();
    std::vector<uint8_t> whole = b.build();
    ASSERT_GE(whole.size(), at + 2 + packed);
    whole.resize(at + 2 + packed);    // the pattern is the last thing in the file
    whole[at] = uint8_t(packed + 2);  // the word as ScreamTracker 3 writes it
    whole[at + 1] = uint8_t((packed + 2) >> 8);
    const LossReport complete = analyze_losses(whole);
    EXPECT_EQ(complete.find(LossKind::file_cut), nullptr) << format_losses(complete, "whole.s3m");
    EXPECT_TRUE(complete.nothing_lost());

    std::vector<uint8_t> short_by_one = whole;
    short_by_one.pop_back();  // the 64th row's end
    const LossReport cut = analyze_losses(short_by_one);
    const LossGroup* g = cut.find(LossKind::file_cut);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->places[0].pattern, 0);
    EXPECT_EQ(g->audibility, Audibility::may_change);
}

// A pattern whose length word counts fewer bytes than its rows take, inside the file: the
// converter reads no further and plays the rest empty, which the report names with the row the
// counted bytes end in. ScreamTracker 3's word, which counts its own two bytes too, and a word
// that counts every byte are complete.
TEST(Losses, APatternWhoseCountedBytesEndBeforeItsLastRow) {
    // Packing gives 64 row-end bytes plus four 3-byte entries: 76 bytes. Rows 62 and 63 hold 4
    // bytes each, so row 62 ends at byte 72. Counting 71 therefore ends inside row 62 and counting
    // 75 inside row 63, while a word of 76 or 78 covers every byte.
    S3mPattern p;
    p.note(0, 0, c4, 1).note(40, 1, c4, 1).command(62, 0, cmd('A'), 0x03).note(63, 1, c4, 1);
    const std::vector<uint8_t> packed = p.pack();
    // 64 row ends and four entries of 3 bytes; the last two rows hold 4 bytes each.
    const struct {
        const char* name;
        int counted_minus_packed;
        const char* what;  // "" for no item
    } cases[] = {
        {"everything_counted", 0, ""},
        {"counted_with_the_word_itself", 2, ""},
        {"last_row_end_left_out", -1, "the 75 bytes counted end in row 63"},
        {"last_entry_cut", -3, "the 73 bytes counted end in row 63"},
        {"last_row_and_the_one_before_its_end_left_out", -5, "the 71 bytes counted end in row 62"},
    };
    ASSERT_EQ(packed.size(), 76u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b;
        b.instruments = {S3mInstrument::sample8("held", std::vector<uint8_t>(64, 0x90))};
        b.add_pattern(p);
        std::vector<uint8_t> bytes = b.build();
        const size_t at = testing::layout_of(b).pattern_data[0];
        const size_t counted = packed.size() + size_t(c.counted_minus_packed);
        bytes[at] = uint8_t(counted);
        bytes[at + 1] = uint8_t(counted >> 8);
        const LossReport report = analyze_losses(bytes);
        // The bytes left out of the count still lie inside the file, so this is no file cut.
        EXPECT_EQ(report.find(LossKind::file_cut), nullptr);
        const LossGroup* g = report.find(LossKind::pattern_ends_early);
        if (*c.what == '\0') {
            EXPECT_EQ(g, nullptr) << format_losses(report, "song.s3m");
            continue;
        }
        ASSERT_NE(g, nullptr) << format_losses(report, "song.s3m");
        EXPECT_EQ(g->audibility, Audibility::may_change);
        EXPECT_EQ(g->count, 1u);
        EXPECT_EQ(g->places[0].pattern, 0);
        EXPECT_EQ(g->places[0].what, c.what);
    }
}

// Every command here converts without loss, and the loop from 10 to 90 lies inside the 100
// samples, so the text is the single "nothing is lost" line.
TEST(Losses, ASongWithNothingLostSaysSo) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("s", std::vector<uint8_t>(100, 0x90))};
    b.instruments[0].flags = 1;
    b.instruments[0].loop_begin = 10;
    b.instruments[0].loop_end = 90;
    S3mPattern p;
    p.note(0, 0, c4, 1)
        .volume(0, 1, 30)
        .command(1, 2, cmd('D'), 0x04)
        .command(2, 3, cmd('S'), 0x84);
    p.command(3, 0, cmd('J'), 0x37).command(4, 1, cmd('Q'), 0x05).command(5, 2, cmd('E'), 0xE4);
    p.command(63, 3, cmd('C'), 0x00);
    b.add_pattern(p);
    b.orders = {0, 255};
    LossReport report = analyze_losses(b.build());
    EXPECT_TRUE(report.nothing_lost()) << format_losses(report, "clean.s3m");
    EXPECT_EQ(format_losses(report, "clean.s3m"),
              "Losses converting \"clean.s3m\":\n  nothing is lost\n");
}

// With 49 instruments, one over the default limit, the song is refused: the report holds no groups
// and does not count as nothing lost. Passing a limit of 49 accepts the same song.
TEST(Losses, ASongTheConverterRefusesListsOnlyTheRefusal) {
    S3mBuilder b;
    b.instruments.assign(49, S3mInstrument::none());
    LossReport refused = analyze_losses(b.build());
    EXPECT_EQ(refused.failure, Failure::too_many_instruments);
    EXPECT_TRUE(refused.groups.empty());
    EXPECT_FALSE(refused.nothing_lost());
    EXPECT_EQ(format_losses(refused, "x.s3m"),
              "Losses converting \"x.s3m\":\n"
              "  the converter refuses this song: Error - invalid data in source (to much "
              "instruments)!\n");
    EXPECT_EQ(analyze_losses(b.build(), 49).failure, Failure::none);

    S3mBuilder long_song;
    long_song.instruments = {S3mInstrument::none()};
    long_song.patterns.resize(400);  // 30 + 3 * 400 passes 950
    EXPECT_EQ(analyze_losses(long_song.build()).failure, Failure::too_many_patterns);
}

// The seeded generator makes every round the same on every run. Each round changes up to six bytes
// outside the counts at offsets 32 to 37, and every fourth round also truncates the file. Only the
// heading and the place limit are checked.
TEST(Losses, SurvivesDamagedSongs) {
    // Random bytes anywhere but the counts, which would only make the reading steps reserve
    // grids for thousands of patterns.
    const std::vector<uint8_t> base = lossy_song();
    std::vector<bool> keep(base.size(), false);
    for (size_t at = 32; at < 38; ++at) keep[at] = true;
    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = base;
        for (int k = 0; k < 6; ++k) {
            size_t at = random() % bytes.size();
            if (!keep[at]) bytes[at] = uint8_t(random());
        }
        if (round % 4 == 0) bytes.resize(random() % bytes.size());
        LossReport report = analyze_losses(bytes);
        std::string text = format_losses(report, "damaged.s3m");
        EXPECT_EQ(text.rfind("Losses converting \"damaged.s3m\":\n", 0), 0u);
        for (const LossGroup& g : report.groups) EXPECT_LE(g.places.size(), loss_places_kept);
    }
}

// The example song's 16-bit lead and kick give two sample_16bit places, and its note off at
// pattern 2, row 56 passes through inaudibly. No group may change the sound.
TEST(Losses, ExplainsTheExampleSong) {
    LossReport report =
        analyze_losses(testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m"));
    ASSERT_EQ(report.failure, Failure::none);
    // The lead and the kick are 16-bit; pattern 2 ends the lead's last note with a note off.
    const LossGroup* sixteen = report.find(LossKind::sample_16bit);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteen->count, 2u);
    const LossGroup* off = report.find(LossKind::note_passed_through, "254");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->audibility, Audibility::none);
    EXPECT_EQ(off->places[0].pattern, 2);
    EXPECT_EQ(off->places[0].row, 56);
    EXPECT_NE(report.find(LossKind::memory_recalled), nullptr);
    EXPECT_EQ(report.find(LossKind::order_list_cut), nullptr);
    EXPECT_EQ(report.find(LossKind::rows_after_break), nullptr);
    // It plays patterns 1 and 2 twice, after 0 and after 3, and recalls the same values both
    // times: nothing in it changes the sound.
    for (const LossGroup& g : report.groups) EXPECT_NE(g.audibility, Audibility::changes);
    EXPECT_EQ(report.find(LossKind::memory_recalled_out_of_order), nullptr);
}

}  // namespace
}  // namespace s3m2qrn

// The typed views of S3M headers, the packed-row walk and the tracker's rules read from the
// header: what the reader and the losses analysis both read S3M bytes through.
#include <gtest/gtest.h>

#include <vector>

#include "core/source.h"
#include "s3m/tracker_rules.h"
#include "s3m/views.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::S3mBuilder;
using testing::S3mInstrument;

// Each case walks one packed pattern, counting the entries handed to the callback and keeping the
// last, then checks how many rows ended, whether a field group ran past the bytes, and which
// groups that last entry carried. In the first case 0xE1 sets the note, volume and command bits on
// channel 1, so the five bytes after it fill all three groups and the 0 ends row 1.
TEST(S3mViews, PackedRowsEndAtTheSixtyFourthRowOrWhereAFieldGroupWouldPassTheBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packed;
        int rows;
        bool cut;
        int entries;
        bool note, volume, command;  // of the last entry handed
    } cases[] = {
        {"one entry with every group",
         {0x61 | 0x80, 0x40, 3, 50, 4, 0x12, 0},
         1,
         false,
         1,
         true,
         true,
         true},
        {"the note group cut", {0x21, 0x40}, 0, true, 1, false, false, false},
        {"the volume group cut after a note", {0x62, 0x40, 3}, 0, true, 1, true, false, false},
        {"the command group cut after a volume", {0xC2, 20, 4}, 0, true, 1, false, true, false},
        {"the bytes end between entries", {0x40 | 5, 9, 0, 0}, 2, false, 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int entries = 0;
        // Every case hands at least one entry, so last is always overwritten before it is checked.
        PackedEntry last;
        const PackedRows walked = walk_packed_rows(c.packed, [&](int, const PackedEntry& e) {
            ++entries;
            last = e;
        });
        // A cut entry is still handed, with only the groups it read whole: in the
        // volume-after-a-note case 0x62 asks for a note pair and a volume, the pair 0x40, 3 is
        // read and the volume byte is missing, so rows stays 0 and cut is set.
        EXPECT_EQ(walked.rows, c.rows);
        EXPECT_EQ(walked.cut, c.cut);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(last.has_note, c.note);
        EXPECT_EQ(last.has_volume, c.volume);
        EXPECT_EQ(last.has_command, c.command);
    }
    // Bytes after the 64th row are not part of the pattern.
    std::vector<uint8_t> long_pattern(70, 0);
    // Seventy zero bytes end the 64 rows at index 63, so the entry flag at index 65 lies past the
    // pattern and is never read.
    long_pattern[65] = 0x81;
    int entries = 0;
    const PackedRows walked =
        walk_packed_rows(long_pattern, [&](int, const PackedEntry&) { ++entries; });
    EXPECT_TRUE(walked.complete());
    EXPECT_EQ(entries, 0);
}

TEST(S3mViews, HeadersReadTheFieldsTheBuilderWrote) {
    S3mBuilder b;
    b.initial_speed = 3;
    b.initial_tempo = 140;
    b.orders = {0, 0, 0};
    S3mInstrument s = S3mInstrument::sample8("pluck", std::vector<uint8_t>(40, 0x80));
    s.c2spd = 22050;
    s.volume = 50;
    s.flags = 1;
    s.loop_begin = 4;
    s.loop_end = 36;
    b.instruments = {s};
    b.add_pattern({});
    const std::vector<uint8_t> bytes = b.build();
    MemorySource source(bytes);
    const S3mHeaderView header = S3mHeaderView::read(source);
    EXPECT_TRUE(header.signature_matches());
    EXPECT_EQ(header.order_count(), 3u);
    EXPECT_EQ(header.instrument_count(), 1u);
    EXPECT_EQ(header.pattern_count(), 1u);
    EXPECT_EQ(header.initial_speed(), 3u);
    EXPECT_EQ(header.initial_tempo(), 140u);
    // Channel 20 reads 255, the S3M setting for an unused channel, while channel 1 reads the
    // setting the builder wrote.
    EXPECT_EQ(header.channel_setting(1), 8u);
    EXPECT_EQ(header.channel_setting(20), 255u);

    // The builder's layout gives the file offset of the first instrument header, and the view
    // reads its fields from there.
    const int64_t at = int64_t(testing::layout_of(b).instrument_headers[0]);
    const S3mSampleHeaderView ins = S3mSampleHeaderView::read(source, at);
    EXPECT_TRUE(ins.whole());
    EXPECT_EQ(ins.type(), 1u);
    EXPECT_EQ(ins.length(), 40);
    EXPECT_EQ(ins.loop_begin(), 4);
    EXPECT_EQ(ins.loop_end(), 36);
    EXPECT_EQ(ins.volume(), 50u);
    EXPECT_EQ(ins.flags(), 1u);
    EXPECT_EQ(ins.c2spd(), 22050);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ins.name()), 5), "pluck");

    // A header the file's end cuts inside the c2spd word: the bytes it holds, the fallback's
    // bytes for the rest. 22050 is 0x5622; 8363 is 0x20AB.
    const std::vector<uint8_t> cut(bytes.begin(),
                                   bytes.begin() + at + s3m_layout::instrument::c2spd + 1);
    MemorySource cut_source(cut);
    const S3mSampleHeaderView partial = S3mSampleHeaderView::read(cut_source, at);
    EXPECT_FALSE(partial.whole());
    // The low byte 0x22 comes from the file's 0x5622, and the high byte 0x20 comes from the
    // fallback's 0x20AB.
    EXPECT_EQ(partial.c2spd(8363), 0x2022);
    // Without a fallback the missing high byte reads as zero, which leaves 0x22.
    EXPECT_EQ(partial.c2spd(), 0x22);
}

TEST(S3mViews, TheTrackerVersionWordDecidesTheRulesOnce) {
    struct Case {
        uint16_t version, flags;
        const char* tracker;
        bool by_st3, shared_memory, fast_slides, equal_steps;
        uint32_t c2spd_of_70000;
    } cases[] = {
        {0x1320, 0, "ScreamTracker 3", true, true, false, false, 65535},
        {0x1300, 0, "ScreamTracker 3", true, true, true, false, 65535},
        {0x3216, 0x40, "Impulse Tracker", false, false, true, true, 70000},
        {0x5130, 0, "OpenMPT", false, true, false, false, 70000},
        {0x4050, 0, "Schism Tracker", false, false, false, true, 70000},
        {0xC000, 0, nullptr, false, true, false, false, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        S3mHeaderView header;
        // The version word is stored little-endian, low byte first; the rest of the default view
        // is left as constructed.
        header.bytes[s3m_layout::header::tracker_version] = uint8_t(c.version);
        header.bytes[s3m_layout::header::tracker_version + 1] = uint8_t(c.version >> 8);
        header.bytes[s3m_layout::header::flags] = uint8_t(c.flags);
        const TrackerRules rules = rules_of(header);
        EXPECT_STREQ(rules.tracker, c.tracker);
        EXPECT_EQ(rules.saved_by_st3, c.by_st3);
        EXPECT_EQ(rules.shared_memory, c.shared_memory);
        EXPECT_EQ(rules.fast_slides, c.fast_slides);
        EXPECT_EQ(rules.equal_steps, c.equal_steps);
        // Only 70000 tells the trackers apart: ScreamTracker 3 clamps it to 65535, and the others
        // keep it.
        EXPECT_EQ(rules.c2spd(70000), c.c2spd_of_70000);
        // Whatever the tracker, a c2spd of 0 reads as 8363 and 500 reads as 1024.
        EXPECT_EQ(rules.c2spd(0), 8363u);
        EXPECT_EQ(rules.c2spd(500), 1024u);
    }
}

// A note tuned in equal steps against ScreamTracker 3's period of it: the table's C is exact,
// its E to A sharp by some cents, and a short period rounds far apart whatever the note.
TEST(S3mViews, EqualStepsPlayTheTablesNotesByTheirCents) {
    struct Case {
        int note;  // C-4 = 60
        uint32_t c2spd;
        double cents;
    } cases[] = {
        {60, 8363, 0.0},      {72, 8363, 0.0},    {61, 8363, 0.09},  {62, 8363, -1.38},
        {64, 8363, -3.59},    {64, 16726, -3.59}, {67, 8363, -3.98}, {69, 8363, -3.34},
        {108, 44100, -25.02}, {0, 8363, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // Each expectation holds to a hundredth of a cent; note 64 gives the same -3.59 at 8363
        // and at double that c2spd, so the c2spd alone does not change the cents.
        EXPECT_NEAR(equal_step_cents(c.note, c.c2spd), c.cents, 0.01);
    }
}

}  // namespace
}  // namespace s3m2qrn

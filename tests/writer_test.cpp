/*
 * Checks the byte layout the converter writes. Each test builds a song with S3mBuilder, converts
 * it, and reads fixed offsets back with bytes_at and all_zero. The expected bytes cover the title,
 * the per-channel pans, the rate words, the absolute 24-bit pattern offsets, the order list, the
 * 33-byte instrument entries from 1087, the pattern streams and the sample data. Other tests check
 * the rate and pan formulas, big-endian instrument fields and the one-byte gaps between samples.
 * The last two check the limits that make conversion fail with exit code 5 and an empty output.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/run.h"
#include "convert/writer.h"
#include "core/bytes.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn {
namespace {

using testing::S3mBuilder;
using testing::S3mInstrument;

// Expects a clean conversion. When result is given, the whole RunResult is copied there for checks
// on the console text.
std::vector<uint8_t> convert(const S3mBuilder& b, RunResult* result = nullptr) {
    std::vector<uint8_t> out;
    RunResult r = convert_bytes(b.build(), out);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return out;
}

std::vector<uint8_t> bytes_at(const std::vector<uint8_t>& file, size_t at, size_t n) {
    // Iterator offsets are signed, hence the long casts; callers keep at + n within the file.
    return {file.begin() + long(at), file.begin() + long(at + n)};
}

bool all_zero(const std::vector<uint8_t>& file, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (file[i] != 0) return false;
    }
    return true;
}

TEST(Writer, FrameOfASmallSong) {
    S3mBuilder b;
    b.title = "Frame";
    b.initial_speed = 5;
    b.initial_tempo = 140;
    b.instruments = {S3mInstrument::sample8("one", std::vector<uint8_t>(10, 0x81)),
                     S3mInstrument::none("two")};
    b.patterns.assign(3, std::nullopt);  // empty patterns: 64 row ends each
    b.orders = {2, 0, 1, 1, 0};
    std::vector<uint8_t> f = convert(b);

    EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "Frame");
    EXPECT_TRUE(all_zero(f, 5, 20));
    // In all these tests byte 20 is 4 whenever four channels are in use, and byte 21 is the
    // instrument count. Then come speed 5 and tempo 140.
    EXPECT_EQ(bytes_at(f, 20, 4), (std::vector<uint8_t>{4, 2, 5, 140}));
    // One pan byte per channel, then one little-endian rate word per instrument: 24 + 4 + 2 × 2
    // puts the pattern table at 32.
    EXPECT_EQ(bytes_at(f, 24, 4), (std::vector<uint8_t>{32, 96, 32, 96}));
    EXPECT_EQ(bytes_at(f, 28, 4), (std::vector<uint8_t>{0x00, 0x08, 0x00, 0x08}));
    // Pattern offsets are absolute: the first stream follows the instrument headers at 1153.
    EXPECT_EQ(bytes_at(f, 32, 9),
              (std::vector<uint8_t>{0x81, 0x04, 0x00, 0xC1, 0x04, 0x00, 0x01, 0x05, 0x00}));
    EXPECT_TRUE(all_zero(f, 41, 950));
    // At 950 is a 16-bit order count of 5, then the orders one byte each.
    EXPECT_EQ(bytes_at(f, 950, 7), (std::vector<uint8_t>{5, 0, 2, 0, 1, 1, 0}));
    EXPECT_TRUE(all_zero(f, 957, 1080));
    EXPECT_EQ(std::string(f.begin() + 1080, f.begin() + 1084), "S3MP");
    // The sample data start after three 64-byte patterns: 1153 + 192 = 1345.
    EXPECT_EQ(get_le24(&f[1084]), 1153u + 3 * 64);
    EXPECT_EQ(bytes_at(f, 1087, 3), (std::vector<uint8_t>{'o', 'n', 'e'}));
    EXPECT_EQ(bytes_at(f, 1087 + 33, 3), (std::vector<uint8_t>{'t', 'w', 'o'}));
    EXPECT_TRUE(all_zero(f, 1153, 1153 + 3 * 64));
    // Sample data: 8-bit signed from unsigned, and nothing after the last sample.
    EXPECT_EQ(bytes_at(f, 1345, 10), std::vector<uint8_t>(10, 0x01));
    EXPECT_EQ(f.size(), 1355u);
}

TEST(Writer, RateWordsAndPanBytes) {
    const std::pair<int32_t, uint16_t> rates[] = {
        {8363, 2048}, {8000, 2141},  {16726, 1024}, {22050, 777},  {44100, 388},
        {96000, 178}, {1024, 16726}, {11418283, 1}, {34254848, 1}, {34254849, 0}};
    // Every pair fits 8363 × 2048 / c2spd rounded to nearest, with halves up. For example 8000
    // gives 2140.9, so 2141. 34254848 gives exactly 0.5, so 1, and one more gives 0.
    for (auto [c2spd, word] : rates) EXPECT_EQ(qrn_layout::rate_word(c2spd), word) << c2spd;
    const std::pair<int32_t, uint8_t> pans[] = {{64, 32}, {128, 64}, {192, 96},
                                                {8, 4},   {24, 12},  {248, 124}};
    // Each pan byte is half the pan: 248 gives 124.
    for (auto [pan, byte] : pans) EXPECT_EQ(qrn_layout::pan_byte(pan), byte) << pan;

    // The same through a whole file: rates of three instruments, pans from a panning table.
    S3mBuilder b;
    for (int32_t c2spd : {1024, 8000, 22050}) {
        S3mInstrument ins = S3mInstrument::sample8("s", std::vector<uint8_t>(4, 0));
        ins.c2spd = c2spd;
        b.instruments.push_back(ins);
    }
    b.channel_settings = S3mBuilder::default_channels(5);
    b.default_pan = 252;
    b.panning_table = std::array<uint8_t, 32>{0x20, 0x2F, 0x00, 0x27};
    std::vector<uint8_t> f = convert(b);
    // The expected bytes fit this reading. Entries with 0x20 set give half of nibble × 16 + 8, so
    // 0x20 gives 4 and 0x27 gives 60. Entry 0x00, and the fifth channel with no entry, keep the
    // channel's default of 32.
    EXPECT_EQ(bytes_at(f, 24, 5), (std::vector<uint8_t>{4, 124, 32, 60, 32}));
    // Little-endian rate words of 16726, 2141 and 777, for c2spd 1024, 8000 and 22050.
    EXPECT_EQ(bytes_at(f, 29, 6), (std::vector<uint8_t>{0x56, 0x41, 0x5D, 0x08, 0x09, 0x03}));
}

TEST(Writer, InstrumentHeaderFieldsAreBigEndianAndLoopsOnlyWhenOn) {
    for (uint8_t flags : {uint8_t(1), uint8_t(0)}) {
        S3mBuilder b;
        S3mInstrument ins = S3mInstrument::sample8("looped", std::vector<uint8_t>(5000, 0x80));
        ins.loop_begin = 1000;
        ins.loop_end = 4000;
        ins.flags = flags;
        ins.volume = 33;
        b.instruments = {ins};
        std::vector<uint8_t> f = convert(b);
        // Length 5000 as 0x001388 in three big-endian bytes, a 0, then volume 33.
        std::vector<uint8_t> expected = {0x00, 0x13, 0x88, 0x00, 33};
        // The loop start is 1000 (0x0003E8), and the second field is 3000 (0x000BB8), the loop's
        // end minus its start; with the loop off, all six bytes are 0.
        std::vector<uint8_t> loop = flags ? std::vector<uint8_t>{0x00, 0x03, 0xE8, 0x00, 0x0B, 0xB8}
                                          : std::vector<uint8_t>(6, 0);
        expected.insert(expected.end(), loop.begin(), loop.end());
        EXPECT_EQ(bytes_at(f, 1087 + 22, 11), expected);
    }
}

TEST(Writer, SampleDataHaveOneByteGapsAndNothingAfterTheLast) {
    struct Case {
        std::vector<int> lengths;
        std::vector<size_t> starts;  // relative to the sample-data offset
        size_t file_end;
    };
    // With 100, 0, 50 the empty middle instrument still adds a gap: data at 0..99, gaps at 100 and
    // 101, the third sample at 102, and the file ends at 152. With 100, 50, 0 the empty last one
    // adds nothing, and the file ends at 151.
    const Case cases[] = {
        {{100, 0, 50}, {0, 0, 102}, 152},
        {{100, 50, 0}, {0, 101, 0}, 151},
        {{0, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        S3mBuilder b;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            b.instruments.push_back(
                c.lengths[i]
                    ? S3mInstrument::sample8(
                          "s", std::vector<uint8_t>(size_t(c.lengths[i]), uint8_t(0x81 + i)))
                    : S3mInstrument::none());
        }
        std::vector<uint8_t> f = convert(b);
        size_t s = get_le24(&f[1084]);
        EXPECT_EQ(f.size(), s + c.file_end);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            if (c.lengths[i] == 0) continue;
            EXPECT_EQ(bytes_at(f, s + c.starts[i], size_t(c.lengths[i])),
                      std::vector<uint8_t>(size_t(c.lengths[i]), uint8_t(1 + i)));
            if (s + c.starts[i] + size_t(c.lengths[i]) < f.size()) {
                EXPECT_EQ(f[s + c.starts[i] + size_t(c.lengths[i])], 0);
            }
        }
    }
}

TEST(Writer, SongWithoutPatterns) {
    S3mBuilder b;
    b.instruments = {S3mInstrument::none(), S3mInstrument::none()};
    b.orders = {0, 1};
    std::vector<uint8_t> f = convert(b);
    // Two 33-byte instrument entries after 1087 and no pattern or sample bytes: 1153 in all.
    ASSERT_EQ(f.size(), 1087u + 66);
    // Nothing is set from 32 up to 1080: no pattern offsets and, at 950, an order count of 0,
    // though the song listed orders 0 and 1.
    EXPECT_TRUE(all_zero(f, 24 + 4 + 4, 1080));
    EXPECT_EQ(get_le24(&f[1084]), 1153u);
}

TEST(Writer, TitleIsCutAfterTwentyBytes) {
    S3mBuilder b;
    b.title = "abcdefghijklmnopqrstuvwxyz01";
    b.instruments = {S3mInstrument::none()};
    std::vector<uint8_t> f = convert(b);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "abcdefghijklmnopqrst");
    // The byte after the 20 title bytes holds its own value, so the cut title does not spill into
    // it.
    EXPECT_EQ(f[20], 4);
}

TEST(Writer, PatternTableMustEndBeforeTheOrderCount) {
    // 32 pans and 48 rate words put the pattern table at 24 + 32 + 96 = 152. 266 three-byte
    // offsets end exactly at 950, where the order count begins; 267 would run to 953.
    for (int patterns : {266, 267}) {
        S3mBuilder b;
        b.channel_settings = S3mBuilder::default_channels(32);
        b.instruments.assign(48, S3mInstrument::none());
        b.patterns.assign(size_t(patterns), std::nullopt);
        std::vector<uint8_t> out;
        RunResult r = convert_bytes(b.build(), out);
        if (patterns == 266) {
            ASSERT_EQ(r.exit_code, 0);
            EXPECT_EQ(get_le24(&out[152]), 1087u + 33 * 48);
            EXPECT_EQ(get_le24(&out[947]), 1087u + 33 * 48 + 265 * 64);
            EXPECT_EQ(bytes_at(out, 950, 3), (std::vector<uint8_t>{1, 0, 0}));
        } else {
            EXPECT_EQ(r.exit_code, 5);
            EXPECT_TRUE(out.empty());
            EXPECT_NE(r.console.find("Writting output file \"song.qrn\":\n"
                                     "Error - too many patterns for output format!\n\n"),
                      std::string::npos)
                << r.console;
        }
    }
}

TEST(Writer, LoopFieldsBeyond24BitsAreRefused) {
    S3mBuilder b;
    S3mInstrument ins = S3mInstrument::sample8("damaged", std::vector<uint8_t>(100, 0));
    // A loop start of -10 does not fit the 24-bit field, so the conversion fails with exit code 5
    // and writes nothing.
    ins.loop_begin = -10;  // a damaged header: the loop stays on with a negative start
    ins.loop_end = 50;
    ins.flags = 1;
    b.instruments = {ins};
    std::vector<uint8_t> out;
    RunResult r = convert_bytes(b.build(), out);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(r.console.find("\":\nError - sample too long for output format!\n\n"),
              std::string::npos);

    // The same loop switched off is never written, so the song converts.
    b.instruments[0].flags = 0;
    EXPECT_EQ(convert_bytes(b.build(), out).exit_code, 0);
}

}  // namespace
}  // namespace s3m2qrn

// Songs whose sample data are larger than the converter's read window and write buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "programs/s3m2qrn/command_line.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::layout_of;
using testing::read_file;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
using testing::write_file;

// A 16-bit sample whose high bytes run through every value in an order of their own.
std::vector<int16_t> varied_values(size_t n) {
    std::vector<int16_t> values(n);
    for (size_t k = 0; k < n; ++k) values[k] = int16_t(uint16_t(k * 40503u + 7u));
    return values;
}

// The first instrument's sample data in a converted module.
std::vector<uint8_t> first_sample(const std::vector<uint8_t>& module, int32_t length) {
    uint32_t at = get_le24(&module[1084]);
    return std::vector<uint8_t>(module.begin() + at, module.begin() + at + length);
}

TEST(LargeSongs, SixteenBitSamplesLongerThanTheReadWindowKeepTheirHighBytes) {
    constexpr int32_t length = 100000;
    const std::vector<int16_t> values = varied_values(length);
    struct Case {
        const char* what;
        uint16_t format;
        size_t kept_bytes;  // of the sample's 2 * length in the source
    };
    const Case cases[] = {
        {"whole, signed", 1, 2 * length},
        {"whole, unsigned", 2, 2 * length},
        {"cut after a lone low byte", 2, 2 * 70001 + 1},
        {"cut where a window ends", 1, 65536},
        {"cut inside the first window", 1, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3mBuilder b;
        b.sample_format = c.format;
        b.instruments = {S3mInstrument::sample16("long", values)};
        std::vector<uint8_t> source = b.build();
        source.resize(layout_of(b).sample_data[0] + c.kept_bytes);

        std::vector<uint8_t> module;
        ASSERT_EQ(convert_bytes(source, module).exit_code, 0);
        std::vector<uint8_t> expected(length, 0);
        for (size_t k = 0; k < c.kept_bytes / 2; ++k) {
            expected[k] = uint8_t(uint16_t(values[k]) >> 8) ^ (c.format == 2 ? 0x80 : 0);
        }
        EXPECT_EQ(first_sample(module, length), expected);
    }
}

TEST(LargeSongs, AFileConversionEqualsTheInMemoryOneAcrossTheWriteBuffer) {
    S3mBuilder b;
    b.sample_format = 2;
    std::vector<uint8_t> eight(700001);
    for (size_t k = 0; k < eight.size(); ++k) eight[k] = uint8_t(k * 13);
    b.instruments = {S3mInstrument::sample16("wide", varied_values(600000)),
                     S3mInstrument::sample8("narrow", eight),
                     S3mInstrument::sample8("short", {1, 2, 3, 4, 5}),
                     S3mInstrument::sample16("wide again", varied_values(300001))};
    testing::S3mPattern pattern;
    pattern.note(0, 0, testing::s3m_note(4, 0), 1).command(1, 1, testing::cmd('D'), 0x12);
    b.add_pattern(pattern).add_pattern(pattern);
    const std::vector<uint8_t> source = b.build();

    TempDir dir;
    write_file(dir.path("big.s3m"), source);
    RunResult run = run_command_line({dir.path("big.s3m"), dir.path("big.qrn")});
    ASSERT_EQ(run.exit_code, 0);
    std::vector<uint8_t> in_memory;
    ASSERT_EQ(convert_bytes(source, in_memory).exit_code, 0);
    // Samples of 1.6 MB in all: the file is written through several flushes, and the pattern
    // table and sample-data offset are patched in after them.
    ASSERT_GT(in_memory.size(), size_t(1600000));
    EXPECT_TRUE(read_file(dir.path("big.qrn")) == in_memory);
}

}  // namespace
}  // namespace s3m2qrn

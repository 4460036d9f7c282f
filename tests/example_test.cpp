/*
 * Converts the bundled example song in memory and checks the exit code, the exact console report
 * and a few bytes of the module.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/run.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

TEST(Example, TheBundledSongConverts) {
    std::vector<uint8_t> source = testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m");
    std::vector<uint8_t> out;
    // The report names "song.s3m" and "song.qrn" even though the example is read from sketch.s3m,
    // so a byte conversion reports those names rather than a real path.
    RunResult r = convert_bytes(source, out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console,
              "Processing file \"song.s3m\":\n  - title: Quarnel Sketch\n  - orders: 8\n"
              "  - patterns: 4\n  - instruments: 5\n  - instruments loaded\n"
              "  - patterns loaded\n\nWritting output file \"song.qrn\":\n  - header written\n"
              "  - instrument headers written\n  - patterns written\n"
              "  - instruments data written\n\nAll successfully done!\n\n");
    // Five channels, five instruments, and the order list without its separator.
    ASSERT_GT(out.size(), 1087u);
    EXPECT_EQ(out[20], 5);
    EXPECT_EQ(out[21], 5);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 950, out.begin() + 958),
              (std::vector<uint8_t>{6, 0, 0, 1, 2, 3, 1, 2}));
}

}  // namespace
}  // namespace s3m2qrn

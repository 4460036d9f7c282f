// FileSource reads through windows: whatever the order and size of the reads, it gives exactly
// what the same bytes in memory give.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/source.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

constexpr int64_t window = int64_t(FileSource::window_size);

std::vector<uint8_t> numbered_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    return bytes;
}

// Reads at `offset` of `n` bytes from both sources into buffers prefilled alike; the returned
// counts and every byte of the buffers (also those past the count) must agree.
void expect_same_read(FileSource& file, MemorySource& memory, int64_t offset, size_t n) {
    std::vector<uint8_t> from_file(n + 8, 0xEE), from_memory(n + 8, 0xEE);
    size_t got_file = file.read_at(offset, from_file.data(), n);
    size_t got_memory = memory.read_at(offset, from_memory.data(), n);
    EXPECT_EQ(got_file, got_memory) << "offset " << offset << ", " << n << " bytes";
    EXPECT_EQ(from_file, from_memory) << "offset " << offset << ", " << n << " bytes";
}

// Reads of every kind against a file of three and a half windows: inside the start window,
// across window edges, jumps back and forth (a parapointer table and what it points at), long
// runs, runs that reach past the end, reads past the end.
TEST(FileSource, GivesWhatTheSameBytesInMemoryGive) {
    testing::TempDir dir;
    const std::vector<uint8_t> bytes = numbered_bytes(size_t(3 * window + window / 2));
    testing::write_file(dir.path("song.s3m"), bytes);
    std::unique_ptr<FileSource> file = FileSource::open(dir.path("song.s3m"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), int64_t(bytes.size()));
    MemorySource memory(bytes);
    const int64_t end = int64_t(bytes.size());

    struct Read {
        int64_t offset;
        size_t n;
    };
    const Read reads[] = {
        {0, 4},
        {44, 4},
        {window - 2, 4},
        {2 * window + 10, 2},
        {96, 2},
        {2 * window + 12, 300},
        {98, 2},
        {window, size_t(window)},
        {100, 1},
        {window + 5, size_t(2 * window)},
        {end - 3, 4},
        {end - 1, 1},
        {end, 1},
        {end + 100, 10},
        {window - 1, 2},
        {3 * window - 1, 2},
        {0, size_t(end)},
        {5, size_t(end) + 100},
        {2 * window + 11, 1},
    };
    for (const Read& r : reads) expect_same_read(*file, memory, r.offset, r.n);

    // And a long run of reads at random places, of random sizes from 1 byte to two windows.
    uint32_t state = 7;
    auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int i = 0; i < 2000; ++i) {
        int64_t offset = int64_t(next(uint32_t(end + 16)));
        size_t n = next(4) == 0 ? 1 + next(uint32_t(2 * window)) : 1 + next(64);
        expect_same_read(*file, memory, offset, n);
    }
    EXPECT_FALSE(file->failed());
}

// A file smaller than a window, and an empty one.
TEST(FileSource, SmallAndEmptyFiles) {
    testing::TempDir dir;
    const std::vector<uint8_t> bytes = numbered_bytes(1000);
    testing::write_file(dir.path("small.s3m"), bytes);
    testing::write_file(dir.path("empty.s3m"), {});
    std::unique_ptr<FileSource> small = FileSource::open(dir.path("small.s3m"));
    std::unique_ptr<FileSource> empty = FileSource::open(dir.path("empty.s3m"));
    ASSERT_TRUE(small && empty);
    MemorySource memory(bytes);
    MemorySource nothing({});
    for (int64_t offset : {0, 1, 500, 998, 999, 1000, 1001}) {
        for (size_t n : {1, 2, 999, 1000, 70000}) {
            expect_same_read(*small, memory, offset, n);
            expect_same_read(*empty, nothing, offset, n);
        }
    }
    EXPECT_FALSE(small->failed());
    EXPECT_FALSE(empty->failed());
}

}  // namespace
}  // namespace s3m2qrn

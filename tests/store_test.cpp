#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/song.h"

namespace s3m2qrn {
namespace {

class StoreTest : public ::testing::Test {
protected:
    // Puts the store in the given state with a real block behind it.
    void prepare(int32_t capacity, int32_t used) {
        if (capacity > 0) {
            ASSERT_TRUE(store_reserve(song, capacity));
        }
        ASSERT_EQ(song.store.capacity, capacity);
        song.store.used = used;
    }

    Song song;
};

struct GrowthCase {
    int32_t capacity, used, n, expected_capacity;
};

TEST_F(StoreTest, GrowsInWholeStepsCountedFromTheRequestAlone) {
    const GrowthCase cases[] = {
        {0, 0, 1, 262144},
        {0, 0, 262144, 262144},
        {0, 0, 262145, 524288},
        {262144, 262100, 44, 262144},
        {262144, 262100, 45, 524288},
        // 100 bytes free: 262200 adds two steps, not the one that would cover the shortfall.
        {262144, 262044, 262200, 786432},
        {0, 0, 0, 0},
        {0, 0, -5, 0},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capacity << "/" << c.used << " + " << c.n);
        song.store = SampleStore{};
        prepare(c.capacity, c.used);
        EXPECT_TRUE(store_reserve(song, c.n));
        EXPECT_EQ(song.store.capacity, c.expected_capacity);
        EXPECT_EQ(song.store.used, c.used);
        EXPECT_GE(song.store.capacity - song.store.used, c.n);
        EXPECT_EQ(song.store.data == nullptr, c.expected_capacity == 0);
    }
}

TEST_F(StoreTest, GrowthKeepsTheContents) {
    prepare(262144, 3);
    std::memcpy(song.store.data, "abc", 3);
    ASSERT_TRUE(store_reserve(song, 600000));
    EXPECT_EQ(song.store.capacity, 262144 + 3 * 262144);
    EXPECT_EQ(std::memcmp(song.store.data, "abc", 3), 0);
}

TEST_F(StoreTest, AFailedGrowthLeavesTheStoreAsItWas) {
    prepare(262144, 1000);
    uint8_t* block = song.store.data;
    // The store's sizes are signed 32-bit: nothing may take it past 2^31 - 1 bytes.
    EXPECT_FALSE(store_reserve(song, INT32_MAX));
    EXPECT_EQ(song.store.data, block);
    EXPECT_EQ(song.store.capacity, 262144);
    EXPECT_EQ(song.store.used, 1000);

    song.store = SampleStore{};
    // 8192 steps would be 2^31 bytes, one past the largest store.
    EXPECT_FALSE(store_reserve(song, 8191 * 262144 + 1));
    EXPECT_EQ(song.store.data, nullptr);
    EXPECT_EQ(song.store.capacity, 0);
}

TEST_F(StoreTest, GridCellsFollowTheRowMajorLayout) {
    prepare(262144, 0);
    song.grid_offset = 100;
    std::memset(song.store.data, 0, 2 * grid_size + 200);
    // Last cell of grid 0: the last 6 bytes before grid 1 begins.
    uint8_t* last = song.store.data + 100 + grid_size - 6;
    const uint8_t bytes[6] = {60, 1, 32, 1, 4, 5};
    std::memcpy(last, bytes, 6);
    song.store.data[100 + grid_size + 7 * 192 + 3 * 6] = 99;  // grid 1, row 7, channel 3

    PatternCell cell = song_grid(song, 0).cell(63, 31);
    EXPECT_EQ(cell.note, 60);
    EXPECT_EQ(cell.instrument, 1);
    EXPECT_EQ(cell.volume, 32);
    EXPECT_EQ(cell.volume_kind, VolumeKind::volume);
    EXPECT_EQ(cell.command, 4);
    EXPECT_EQ(cell.info, 5);
    EXPECT_EQ(song_grid(song, 1).cell(7, 3).note, 99);
    EXPECT_EQ(song_grid(song, 1).cell(0, 0).note, 0);
}

}  // namespace
}  // namespace s3m2qrn

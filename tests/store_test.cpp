#include <gtest/gtest.h>

#include "song/song.h"

namespace s3m2qrn {
namespace {
TEST(Store, Placeholder) {
    Song song;
    song_clear(song);
    EXPECT_EQ(store_reserve(song, 1), 0);
    EXPECT_EQ(song.store.capacity, 262144);
    store_release(song);
}
}  // namespace
}  // namespace s3m2qrn

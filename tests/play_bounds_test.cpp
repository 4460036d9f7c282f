// The work of a render without a time limit is bounded by the largest module the format allows:
// each row of each order plays at most once (128 orders of 64 rows), and a row lasts at most 255
// ticks at the slowest tempo, 32. qrnplay(1) states the bound these tests reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "play/renderer.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::module_of;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

constexpr uint32_t rate = 8000;
constexpr uint64_t most_rows = 128 * 64;

// Frames until the song ends, rendered in pieces; stops at `limit` frames.
uint64_t frames_to_end(const QrnModule& module, uint64_t limit) {
    Renderer renderer(module, RenderSettings{rate, false});
    std::vector<int16_t> piece(2 * 65536);
    uint64_t frames = 0;
    while (frames < limit && !renderer.finished()) {
        frames += renderer.render(piece.data(), piece.size() / 2);
    }
    return frames;
}

// At speed 1 and tempo 255 a row is one tick of 8000 x 2.5 / 255 frames, rounded down.
constexpr uint64_t fast_row_frames = rate * 5 / (2 * 255);

struct RowsCase {
    const char* name;
    S3mPattern pattern;  // every order plays it
    uint64_t rows;       // rows played before the song ends
};

TEST(PlayBounds, NoOrderListPlaysMoreThanEachRowOfEachOrderOnce) {
    S3mPattern plain, next_row_of_next_order, back_to_the_start;
    for (int r = 0; r < 64; ++r) {
        next_row_of_next_order.command(r, 0, cmd('C'), uint8_t((r + 1) / 10 * 16 + (r + 1) % 10));
    }
    back_to_the_start.command(63, 1, cmd('B'), 0);
    const RowsCase cases[] = {
        {"128 orders of 64 rows", plain, most_rows},
        // The stream ends after the break of row 0: order 2k plays row 0 and breaks to row 1 of
        // order 2k + 1, which plays the 63 rows the conversion left empty.
        {"a break to the next row in every row", next_row_of_next_order, 64 * 64},
        // The jump back finds row 0 of order 0 played.
        {"a jump back to the start after every order", back_to_the_start, 64},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b;
        b.initial_speed = 1;
        b.initial_tempo = 255;
        b.instruments = {S3mInstrument::none()};
        b.add_pattern(c.pattern);
        b.orders.assign(128, 0);
        const QrnModule module = module_of(b);
        ASSERT_TRUE(module.valid());
        const uint64_t frames = frames_to_end(module, 2 * most_rows * fast_row_frames);
        EXPECT_EQ(frames, c.rows * fast_row_frames);
    }
}

TEST(PlayBounds, TheLongestRowIsSpeed255AtTempo32) {
    // A tick at tempo 32 is 8000 x 2.5 / 32 frames; a tempo slide stops there.
    constexpr uint64_t slowest_tick = 625;
    S3mPattern still, slowing;
    for (int r = 0; r < 64; ++r) slowing.command(r, 0, cmd('T'), 0x0F);
    struct Case {
        const char* name;
        uint8_t tempo;
        S3mPattern pattern;
        uint64_t frames;
    };
    const Case cases[] = {
        {"tempo 32", 32, still, 64 * 255 * slowest_tick},
        // The first tick at tempo 40 (500 frames), every later one at 32.
        {"a slide down from 40 in every row", 40, slowing, 500 + (64 * 255 - 1) * slowest_tick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b;
        b.initial_speed = 255;
        b.initial_tempo = c.tempo;
        b.instruments = {S3mInstrument::none()};
        b.add_pattern(c.pattern);
        const QrnModule module = module_of(b);
        ASSERT_TRUE(module.valid());
        EXPECT_EQ(frames_to_end(module, 2 * c.frames), c.frames);
    }
}

}  // namespace
}  // namespace s3m2qrn

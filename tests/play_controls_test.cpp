// The renderer's controls on small songs: mute and solo take exactly a channel's contribution
// out, a looped pattern or song repeats sample for sample, looped rows play as the song does
// there, a seek plays what a song starting there plays, and the position and levels follow what is
// played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "play/renderer.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::module_of;
using testing::note_off;
using testing::render;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// At speed 6 and tempo 125 a tick is 882 frames at 44100 Hz.
constexpr size_t tick_frames = 882;
constexpr size_t row_frames = 6 * tick_frames;
constexpr size_t pattern_frames = 64 * row_frames;
constexpr int channels = 3;

S3mInstrument looped(const char* name, std::vector<uint8_t> wave) {
    S3mInstrument ins = S3mInstrument::sample8(name, std::move(wave));
    ins.loop_end = ins.length;
    ins.flags = 1;
    return ins;
}

// Three channels that sound differently in each of three patterns; every pattern's last row
// cuts every channel, so each pattern starts from silence. With `late_speed`, pattern 0 sets
// that speed in its row 60.
S3mBuilder three_channel_song(std::vector<uint8_t> orders, uint8_t late_speed = 0) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(channels);
    std::vector<uint8_t> square, saw;
    for (int i = 0; i < 512; ++i) square.push_back(i % 32 < 16 ? 200 : 56);
    for (int i = 0; i < 512; ++i) saw.push_back(uint8_t(28 + (i % 64) * 200 / 63));
    b.instruments = {looped("square", square), looped("saw", saw)};
    S3mPattern p0, p1, p2;
    p0.note(0, 0, s3m_note(4, 0), 1).note(0, 1, s3m_note(4, 7), 2).volume(0, 1, 40);
    p0.note(16, 2, s3m_note(5, 4), 1).volume(16, 2, 48);
    for (int r = 32; r < 40; ++r) p0.command(r, 1, cmd('H'), 0x44);
    if (late_speed != 0) p0.command(60, 0, cmd('A'), late_speed);
    p1.note(0, 0, s3m_note(4, 2), 2).note(0, 1, s3m_note(3, 9), 1);
    p1.note(8, 2, s3m_note(5, 0), 2);
    for (int r = 20; r < 30; ++r) p1.command(r, 0, cmd('D'), 0x02);
    p2.note(0, 0, s3m_note(4, 5), 1).note(0, 1, s3m_note(5, 0), 2);
    p2.note(0, 2, s3m_note(3, 7), 1).volume(0, 2, 30);
    for (S3mPattern* p : {&p0, &p1, &p2}) {
        for (int c = 0; c < channels; ++c) p->note(63, c, note_off, 0);
        b.add_pattern(*p);
    }
    b.orders = std::move(orders);
    return b;
}

// Up to `frames` frames of a fresh renderer of `m`, its controls set by `set_up` first.
std::vector<int16_t> render_set_up(const QrnModule& m, size_t frames,
                                   const std::function<void(Renderer&)>& set_up) {
    Renderer renderer(m, RenderSettings{});
    set_up(renderer);
    return render(renderer, frames);
}

std::vector<int16_t> part(const std::vector<int16_t>& v, size_t from_frame, size_t frames) {
    return {v.begin() + long(2 * from_frame), v.begin() + long(2 * (from_frame + frames))};
}

int peak(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t s : v) p = std::max(p, std::abs(int(s)));
    return p;
}

// The largest difference between a mix and the sum of the given channels rendered solo.
int distance_from_sum(const std::vector<int16_t>& mix,
                      const std::vector<std::vector<int16_t>>& solos, std::vector<int> summed) {
    int worst = 0;
    for (size_t k = 0; k < mix.size(); ++k) {
        int sum = 0;
        for (int c : summed) sum += solos[size_t(c)][k];
        worst = std::max(worst, std::abs(mix[k] - sum));
    }
    return worst;
}

// Each solo and the mix are rounded to 16 bits once: a sum of three solos is off by at most
// half a step each, and the mix by another half.
constexpr int rounding = 2;

TEST(PlayControls, MuteAndSoloTakeOutExactlyTheirChannels) {
    const QrnModule m = module_of(three_channel_song({0, 1, 2}));
    const size_t frames = 3 * pattern_frames;
    std::vector<std::vector<int16_t>> solos;
    for (int c = 0; c < channels; ++c) {
        solos.push_back(
            render_set_up(m, frames, [c](Renderer& r) { r.controls().channels.toggle_solo(c); }));
        EXPECT_GT(peak(solos.back()), 3000) << "channel " << c + 1 << " alone is silent";
    }
    EXPECT_NE(solos[0], solos[1]);

    struct Case {
        const char* name;
        std::function<void(ChannelSwitches&)> set;
        std::vector<int> heard;
    };
    const Case cases[] = {
        {"nothing switched", [](ChannelSwitches&) {}, {0, 1, 2}},
        {"one muted", [](ChannelSwitches& s) { s.set_muted(1, true); }, {0, 2}},
        {"muted and unmuted",
         [](ChannelSwitches& s) { s.toggle_mute(1), s.toggle_mute(1); },
         {0, 1, 2}},
        {"two soloed", [](ChannelSwitches& s) { s.toggle_solo(0), s.toggle_solo(2); }, {0, 2}},
        {"solo again unsolos",
         [](ChannelSwitches& s) { s.toggle_solo(0), s.toggle_solo(2), s.toggle_solo(2); },
         {0}},
        {"all unsoloed", [](ChannelSwitches& s) { s.toggle_solo(0), s.unsolo_all(); }, {0, 1, 2}},
        {"soloed but muted",
         [](ChannelSwitches& s) { s.toggle_solo(1), s.set_muted(1, true); },
         {}},
        {"a channel the song has not",
         [](ChannelSwitches& s) { s.set_muted(31, true); },
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> mix =
            render_set_up(m, frames, [&](Renderer& r) { c.set(r.controls().channels); });
        ASSERT_EQ(mix.size(), 2 * frames);
        EXPECT_LE(distance_from_sum(mix, solos, c.heard), rounding);
    }
}

TEST(PlayControls, AMutedChannelKeepsItsPlace) {
    const QrnModule m = module_of(three_channel_song({0, 1, 2}));
    const std::vector<int16_t> full = render(m, 2 * pattern_frames);
    // Muted from the middle of a tick of pattern 0 to the middle of pattern 1, where its
    // sample is still sounding.
    const size_t muted_from = 20 * row_frames + 300,
                 muted_to = pattern_frames + 10 * row_frames + 77;
    Renderer renderer(m, RenderSettings{});
    std::vector<int16_t> played = render(renderer, muted_from);
    renderer.controls().channels.set_muted(1, true);
    const std::vector<int16_t> muted = render(renderer, muted_to - muted_from);
    renderer.controls().channels.set_muted(1, false);
    const std::vector<int16_t> after = render(renderer, 2 * pattern_frames - muted_to);

    EXPECT_EQ(played, part(full, 0, muted_from));
    EXPECT_NE(muted, part(full, muted_from, muted_to - muted_from));
    EXPECT_EQ(after, part(full, muted_to, 2 * pattern_frames - muted_to));
}

TEST(PlayControls, ALoopedPatternRepeatsSampleForSample) {
    struct Case {
        const char* name;
        S3mBuilder song;
        size_t pass_frames;
    };
    S3mBuilder with_break = three_channel_song({0, 1});
    S3mPattern broken;
    broken.note(0, 0, s3m_note(4, 0), 1).note(4, 1, s3m_note(4, 4), 2).command(9, 2, cmd('C'), 0);
    with_break.patterns[0] = broken.pack();
    S3mBuilder with_jump = three_channel_song({0, 1});
    S3mPattern jumping;
    jumping.note(0, 0, s3m_note(4, 0), 1).note(2, 1, s3m_note(4, 4), 2).command(12, 2, cmd('B'), 1);
    with_jump.patterns[0] = jumping.pack();
    Case cases[] = {
        {"whole pattern", three_channel_song({0, 1}), pattern_frames},
        {"pattern ended by a break", with_break, 10 * row_frames},
        {"pattern ended by a jump", with_jump, 13 * row_frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrnModule m = module_of(c.song);
        const std::vector<int16_t> once = render(m, c.pass_frames);
        Renderer renderer(m, RenderSettings{});
        renderer.controls().loop_pattern = true;
        const std::vector<int16_t> looped = render(renderer, 4 * c.pass_frames);
        ASSERT_EQ(looped.size(), 2 * 4 * c.pass_frames);
        EXPECT_EQ(part(looped, 0, c.pass_frames), once);
        EXPECT_EQ(part(looped, 2 * c.pass_frames, c.pass_frames),
                  part(looped, 3 * c.pass_frames, c.pass_frames));
        EXPECT_EQ(renderer.position().order, 0u);
        EXPECT_FALSE(renderer.finished());
    }
}

TEST(PlayControls, PatternLoopSwitchedOnInTheSecondOrderKeepsIt) {
    const QrnModule m = module_of(three_channel_song({0, 1, 2}));
    Renderer renderer(m, RenderSettings{});
    render(renderer, pattern_frames + 5 * row_frames);
    renderer.controls().loop_pattern = true;
    render(renderer, 3 * pattern_frames);
    EXPECT_EQ(renderer.position().order, 1u);
    renderer.controls().loop_pattern = false;
    render(renderer, pattern_frames);
    EXPECT_EQ(renderer.position().order, 2u);
}

TEST(PlayControls, SeekPlaysWhatASongStartingThereDoes) {
    // A seek puts the speed back: the song's first pattern ends at speed 3.
    const QrnModule whole = module_of(three_channel_song({0, 1, 2}, 3));
    const QrnModule from_second = module_of(three_channel_song({1, 2}));
    const std::vector<int16_t> expected = render(from_second, 3 * pattern_frames);
    ASSERT_EQ(expected.size(), 2 * 2 * pattern_frames);
    for (size_t played_before :
         {size_t(0), size_t(12345), pattern_frames + 999, 2 * pattern_frames + 5}) {
        SCOPED_TRACE(played_before);
        Renderer renderer(whole, RenderSettings{});
        render(renderer, played_before);
        renderer.seek(1);
        EXPECT_EQ(renderer.position(), (PlayPosition{1, 1, 0, 0}));
        EXPECT_EQ(render(renderer, 3 * pattern_frames), expected);
        EXPECT_TRUE(renderer.finished());
    }
}

TEST(PlayControls, SeekToARowAndPastTheEnd) {
    const QrnModule m = module_of(three_channel_song({2, 0, 1}));
    Renderer renderer(m, RenderSettings{});
    renderer.seek(2, 40);
    EXPECT_EQ(renderer.position(), (PlayPosition{2, 1, 40, 0}));
    // What is left of the song: rows 40 to 63 of the last order.
    EXPECT_EQ(render(renderer, pattern_frames).size(), 2 * 24 * row_frames);
    renderer.seek(3);
    EXPECT_TRUE(renderer.finished());
    EXPECT_EQ(render(renderer, 100).size(), 0u);
    renderer.seek(0);
    EXPECT_FALSE(renderer.finished());
    EXPECT_EQ(render(renderer, 100).size(), 200u);
}

TEST(PlayControls, ALoopedSongGoesOnPastItsEnd) {
    struct Case {
        const char* name;
        S3mBuilder song;
        size_t pass_frames;
    };
    S3mBuilder jump_back = three_channel_song({0, 1});
    S3mPattern jumping;
    jumping.note(0, 0, s3m_note(4, 9), 2).command(8, 1, cmd('B'), 0);
    jump_back.patterns[1] = jumping.pack();
    Case cases[] = {
        {"order list played again", three_channel_song({0, 1, 2}), 3 * pattern_frames},
        {"jump back to a row already played", jump_back, pattern_frames + 9 * row_frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrnModule m = module_of(c.song);
        const std::vector<int16_t> once = render(m, 4 * c.pass_frames);
        ASSERT_EQ(once.size(), 2 * c.pass_frames) << "the song without the loop ends";
        Renderer renderer(m, RenderSettings{});
        renderer.controls().loop_song = true;
        const std::vector<int16_t> looped = render(renderer, 3 * c.pass_frames);
        ASSERT_EQ(looped.size(), 2 * 3 * c.pass_frames);
        EXPECT_FALSE(renderer.finished());
        EXPECT_EQ(part(looped, 0, c.pass_frames), once);
        EXPECT_EQ(part(looped, c.pass_frames, c.pass_frames),
                  part(looped, 2 * c.pass_frames, c.pass_frames));
    }
}

// A loop of rows plays them as the song does there, pass after pass: each pass from the state
// the song had at the first row (order 1's volume slide in rows 20 to 29 does not go on from
// pass to pass), back at the first row exactly where playback would leave the rows: past the
// last row, at a break, at the song's end.
TEST(PlayControls, LoopedRowsPlayAsTheSongDoesThereEachPass) {
    struct Case {
        const char* name;
        S3mBuilder song;
        RowLoop loop;
        size_t first_frame;  // where the first row starts when the song plays through
        size_t pass_frames;
    };
    S3mBuilder with_break = three_channel_song({0, 1});
    S3mPattern broken;
    broken.note(0, 0, s3m_note(4, 0), 1).note(4, 1, s3m_note(4, 4), 2).command(9, 2, cmd('C'), 0);
    broken.command(6, 1, cmd('D'), 0x03);
    with_break.patterns[0] = broken.pack();
    const Case cases[] = {
        {"rows inside a pattern",
         three_channel_song({0, 1, 2}),
         {1, 20, 23},
         pattern_frames + 20 * row_frames,
         4 * row_frames},
        {"rows past a break", with_break, {0, 4, 15}, 4 * row_frames, 6 * row_frames},
        {"the song's last rows",
         three_channel_song({0, 1, 2}),
         {2, 60, 63},
         2 * pattern_frames + 60 * row_frames,
         4 * row_frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrnModule m = module_of(c.song);
        const std::vector<int16_t> through = render(m, c.first_frame + c.pass_frames);
        ASSERT_EQ(through.size(), 2 * (c.first_frame + c.pass_frames));
        const std::vector<int16_t> heard = part(through, c.first_frame, c.pass_frames);
        Renderer renderer(m, RenderSettings{});
        renderer.controls().loop_rows = c.loop;
        const std::vector<int16_t> led_in = render(renderer, c.first_frame);
        EXPECT_EQ(led_in, part(through, 0, c.first_frame)) << "the rows before play as the song";
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            for (size_t row = 0; row < c.pass_frames / row_frames; ++row) {
                const std::vector<int16_t> played = render(renderer, row_frames);
                EXPECT_EQ(played, part(heard, row * row_frames, row_frames)) << "row " << row;
                EXPECT_TRUE(c.loop.holds(renderer.position().order, renderer.position().row));
            }
            // The song's time: each pass counts from the first row again.
            EXPECT_EQ(renderer.played_frames(), c.first_frame + c.pass_frames);
        }
        // Switched off, playback goes on from where it is.
        renderer.controls().loop_rows = {};
        render(renderer, 2 * c.pass_frames);
        EXPECT_FALSE(!renderer.finished() &&
                     c.loop.holds(renderer.position().order, renderer.position().row));
    }
}

// Playback that comes into the rows below the first (a seek there) plays on to the end of the
// rows, then from the first row as a jump there plays it, and each pass alike from then on.
TEST(PlayControls, LoopedRowsEnteredBelowTheFirstGoBackToIt) {
    const QrnModule m = module_of(three_channel_song({0, 1, 2}));
    Renderer jumped(m, RenderSettings{});
    jumped.seek(1, 20);
    const std::vector<int16_t> from_first = render(jumped, 4 * row_frames);
    Renderer renderer(m, RenderSettings{});
    renderer.controls().loop_rows = {1, 20, 23};
    renderer.seek(1, 22);
    render(renderer, 2 * row_frames);
    EXPECT_EQ(renderer.position().row, 23);
    EXPECT_EQ(render(renderer, 4 * row_frames), from_first);
    EXPECT_EQ(render(renderer, 4 * row_frames), from_first);
    EXPECT_EQ(renderer.position(), (PlayPosition{1, 1, 23, 5}));
}

TEST(PlayControls, PositionFollowsThePlayedTick) {
    const QrnModule m = module_of(three_channel_song({2, 0, 1}));
    struct Case {
        size_t frames;
        PlayPosition position;
    };
    const Case cases[] = {
        {0, {0, 2, 0, 0}},
        {1, {0, 2, 0, 0}},
        {tick_frames, {0, 2, 0, 0}},
        {2 * tick_frames + 1, {0, 2, 0, 2}},
        {5 * row_frames + 1, {0, 2, 5, 0}},
        {pattern_frames, {0, 2, 63, 5}},
        {pattern_frames + 1, {1, 0, 0, 0}},
        {2 * pattern_frames + 7 * row_frames + 3 * tick_frames + 1, {2, 1, 7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Renderer renderer(m, RenderSettings{});
        render(renderer, c.frames);
        EXPECT_EQ(renderer.position(), c.position);
    }
}

TEST(PlayControls, LevelsFollowVolumeAndSwitches) {
    // Order 2 of this song is pattern 2: a square at volume 64 on channel 1, a saw at 64 on
    // channel 2, the square at 30 on channel 3.
    const QrnModule m = module_of(three_channel_song({2}));
    constexpr float square_peak = 72.0f / 128.0f;
    struct Case {
        const char* name;
        std::function<void(ChannelSwitches&)> set;
        std::vector<float> levels;  // channel 2: any value above 0.5
    };
    const Case cases[] = {
        {"all heard", [](ChannelSwitches&) {}, {square_peak, 1, square_peak * 30 / 64}},
        {"channel 3 muted", [](ChannelSwitches& s) { s.set_muted(2, true); }, {square_peak, 1, 0}},
        {"channel 2 soloed", [](ChannelSwitches& s) { s.toggle_solo(1); }, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer(m, RenderSettings{});
        c.set(renderer.controls().channels);
        render(renderer, 3 * row_frames + 100);
        EXPECT_NEAR(renderer.level(0), c.levels[0], 1e-4);
        if (c.levels[1] > 0) {
            EXPECT_GT(renderer.level(1), 0.5f);
            EXPECT_LE(renderer.level(1), 1.0f);
        } else {
            EXPECT_EQ(renderer.level(1), 0.0f);
        }
        EXPECT_NEAR(renderer.level(2), c.levels[2], 1e-4);
        EXPECT_EQ(renderer.level(3), 0.0f) << "a channel the song has not";
    }
    // After the last row's cut, nothing sounds.
    Renderer renderer(m, RenderSettings{});
    render(renderer, pattern_frames - 10);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(renderer.level(c), 0.0f) << c;
}

}  // namespace
}  // namespace s3m2qrn

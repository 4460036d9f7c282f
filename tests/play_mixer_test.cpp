// The mix's level and its limiter: a channel as loud as the tracker plays it, whatever the
// channel count, and a mix that passes full scale held there instead of clipping, the same
// however the frames are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "convert/run.h"
#include "play/mixer.h"
#include "play/renderer.h"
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

// A song whose first `playing` channels of `channels` play a full-scale constant (the value
// 0xFF, 127 once signed) at full volume, hard left.
std::vector<int16_t> render_constant(int channels, int playing, size_t frames) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(channels);
    S3mInstrument dc = S3mInstrument::sample8("dc", std::vector<uint8_t>(1000, 0xFF));
    dc.loop_begin = 0;
    dc.loop_end = 1000;
    dc.flags = 1;
    b.instruments = {dc};
    S3mPattern p;
    for (int c = 0; c < playing; ++c) p.note(0, c, s3m_note(4, 0), 1).command(0, c, cmd('X'), 0);
    b.add_pattern(p);
    b.orders = {0, 255};
    std::vector<uint8_t> qrn;
    EXPECT_EQ(convert_bytes(b.build(), qrn).exit_code, 0);
    const QrnModule module = read_quarnel(qrn);
    Renderer renderer(module, RenderSettings{});
    std::vector<int16_t> out(2 * frames);
    EXPECT_EQ(renderer.render(out.data(), frames), frames);
    return out;
}

// A channel is as loud as the tracker plays it at master volume 64, half of full scale, in a
// module of 4 channels as in one of 32: the level does not fall with the channel count.
TEST(MixGain, AChannelReachesHalfOfFullScaleWhateverTheChannelCount) {
    const int expected = int(std::lround(127.0 / 128.0 * 0.5 * 32767.0));
    for (int channels : {4, 9, 32}) {
        const std::vector<int16_t> out = render_constant(channels, 1, 2000);
        for (size_t f = 100; f < 2000; ++f) {
            ASSERT_NEAR(out[2 * f], expected, 1) << channels << " channels, frame " << f;
            ASSERT_EQ(out[2 * f + 1], 0) << channels << " channels, frame " << f;
        }
    }
}

// Two such channels stay just below full scale: the limiter leaves them as mixed. 32 of them
// would reach 16 times full scale: the limiter holds the mix at full scale instead of wrapping
// or clipping a sum.
TEST(MixGain, ManyLoudChannelsDoNotClip) {
    const int two = int(std::lround(2 * 127.0 / 128.0 * 0.5 * 32767.0));
    const std::vector<int16_t> below = render_constant(32, 2, 4410);
    for (size_t f = 100; f < 4410; ++f) ASSERT_NEAR(below[2 * f], two, 1) << "frame " << f;
    const std::vector<int16_t> loud = render_constant(32, 32, 4410);
    for (size_t f = 100; f < 4410; ++f) {
        ASSERT_GE(loud[2 * f], 32766) << "frame " << f;
        ASSERT_EQ(loud[2 * f + 1], 0) << "frame " << f;
    }
}

// A mix: a sine at `level` of full scale on the left, half of it on the right, with a burst
// `burst` times as loud between frames 1000 and 1100.
std::vector<float> burst_mix(float level, float burst, size_t frames) {
    std::vector<float> mix;
    for (size_t f = 0; f < frames; ++f) {
        const float v =
            level * float(std::sin(double(f) * 0.05)) * (f >= 1000 && f < 1100 ? burst : 1.0f);
        mix.push_back(v);
        mix.push_back(v / 2);
    }
    return mix;
}

std::vector<int16_t> limit(const std::vector<float>& mix, size_t chunk, uint32_t rate = 44100) {
    play::Limiter limiter(rate);
    std::vector<int16_t> out(mix.size());
    const size_t frames = mix.size() / 2;
    for (size_t f = 0; f < frames; f += chunk) {
        const size_t n = std::min(chunk, frames - f);
        limiter.to_pcm(mix.data() + 2 * f, n, 2, out.data() + 2 * f);
    }
    return out;
}

TEST(Limiter, LeavesAMixWithinFullScaleAsItIs) {
    const std::vector<float> mix = burst_mix(0.5f, 1.99f, 20000);  // the burst peaks at 0.995
    const std::vector<int16_t> out = limit(mix, 4096);
    for (size_t k = 0; k < mix.size(); ++k) {
        ASSERT_EQ(out[k], int16_t(std::lrint(mix[k] * 32767.0f))) << "value " << k;
    }
}

TEST(Limiter, HoldsABurstAtFullScaleAndComesBack) {
    const std::vector<float> mix = burst_mix(0.5f, 4.0f, 44100);  // the burst peaks at 2
    const std::vector<int16_t> out = limit(mix, 4096);
    int loudest = 0;
    for (size_t k = 0; k < out.size(); ++k) loudest = std::max(loudest, std::abs(int(out[k])));
    EXPECT_EQ(loudest, 32767);
    // Before the burst, as mixed; the two sides keep their balance inside it.
    for (size_t k = 0; k < 2000; ++k) {
        ASSERT_EQ(out[k], int16_t(std::lrint(mix[k] * 32767.0f))) << "value " << k;
    }
    for (size_t f = 1000; f < 1100; ++f) {
        ASSERT_NEAR(out[2 * f + 1], out[2 * f] / 2.0, 1.0) << "frame " << f;
    }
    // Half a second after the burst, five release times, the gain is back within 1%.
    for (size_t f = 1100 + 22050; f < 44100; ++f) {
        ASSERT_NEAR(out[2 * f], mix[2 * f] * 32767.0f, 0.01 * 16384 + 1) << "frame " << f;
    }
}

// The gain moves frame by frame: live playback, which asks for a few frames at a time, plays
// the same values as a WAV file rendered in large blocks.
TEST(Limiter, OutputDoesNotDependOnHowTheFramesAreAskedFor) {
    const std::vector<float> mix = burst_mix(0.8f, 3.0f, 8000);
    const std::vector<int16_t> whole = limit(mix, 8000);
    for (size_t chunk : {size_t(1), size_t(7), size_t(882)}) {
        EXPECT_EQ(limit(mix, chunk), whole) << "in calls of " << chunk << " frames";
    }
}

// The example song, saved as ScreamTracker 3.20 saves it, is played by that tracker's rules
// by its own as well as with --as st3, and the module plays it as loud as the tracker does.
TEST(MixGain, TheExampleSongIsAsLoudAsInTheTracker) {
    const std::vector<uint8_t> song = testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m");
    for (bool as_st3 : {false, true}) {
        CompareOptions options;
        options.as_st3 = as_st3;
        const CompareResult r = compare_song(song, options);
        if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
        EXPECT_EQ(r.rules.rfind("Scream Tracker 3.20", 0), 0u) << r.rules;
        EXPECT_LT(std::abs(r.gain_db), 3.0) << (as_st3 ? "--as st3" : "own rules");
    }
}

}  // namespace
}  // namespace s3m2qrn

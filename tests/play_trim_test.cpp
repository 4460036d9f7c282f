// Trimming changes nothing audible: for each built song, the trimmed module renders sample for
// sample as the whole one through the project's renderer, keeps every order entry, and is
// smaller by exactly the bytes the sizes report promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/run.h"
#include "convert/sizes.h"
#include "convert/trim.h"
#include "play/renderer.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

// A sample of `length` bytes whose every byte differs from its neighbours, so that playing a
// wrong instrument or a wrong part of one is heard.
S3mInstrument wave(const std::string& name, int length, int step) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(uint8_t(128 + ((i * step) % 200) - 100));
    return S3mInstrument::sample8(name, bytes);
}

S3mInstrument looped(const std::string& name, int length, int begin, int end, int step) {
    S3mInstrument ins = wave(name, length, step);
    ins.loop_begin = begin;
    ins.loop_end = end;
    ins.flags = 1;
    return ins;
}

// Four short songs' worth of frames at most: every song here ends well before.
constexpr size_t frame_limit = 4'000'000;

std::vector<int16_t> render_all(const QrnModule& module) {
    RenderSettings settings;
    settings.rate = 22050;
    return testing::render(module, frame_limit, settings);
}

struct TrimCase {
    const char* name;
    std::function<S3mBuilder()> song;
    size_t patterns_after;      // patterns the trimmed module keeps
    size_t instruments_after;   // instruments it keeps
    std::vector<bool> reached;  // per pattern of the whole module: played from the first order
};

S3mBuilder base() {
    S3mBuilder b;
    b.initial_speed = 2;
    return b;
}

std::vector<TrimCase> cases() {
    return {
        {"PatternNoOrderNames",
         [] {
             S3mBuilder b = base();
             b.instruments = {wave("a", 600, 7), wave("b", 700, 11), wave("c", 500, 13)};
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1).command(8, 0, cmd('C'), 0));
             // Pattern 1 no order names; it alone names instrument 2.
             b.add_pattern(S3mPattern().note(0, 1, s3m_note(4, 2), 2));
             b.add_pattern(S3mPattern().note(0, 1, s3m_note(5, 0), 3).command(8, 0, cmd('C'), 0));
             b.orders = {0, 2, 0};
             return b;
         },
         2,
         2,
         {true, false, true}},
        {"UnusedInstrumentsRenumbered",
         [] {
             S3mBuilder b = base();
             b.instruments = {wave("never", 900, 3), wave("lead", 400, 5), wave("never2", 300, 9),
                              wave("bass", 800, 17)};
             b.add_pattern(S3mPattern()
                               .note(0, 0, s3m_note(4, 0), 2)
                               .note(0, 1, s3m_note(3, 0), 4)
                               .note(4, 0, s3m_note(4, 7), 0)  // a note on the last instrument
                               .note(6, 2, s3m_note(4, 0), 4)
                               .command(12, 0, cmd('C'), 0));
             b.orders = {0};
             return b;
         },
         1,
         2,
         {true}},
        {"RecalledSlideAfterADroppedPattern",
         [] {
             // The writer recalls D00 from the pattern before in pattern-number order, even
             // from one no order names: the kept stream must keep the recalled parameter.
             S3mBuilder b = base();
             b.instruments = {looped("tone", 1000, 0, 1000, 7)};
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1).command(8, 0, cmd('C'), 0));
             b.add_pattern(S3mPattern().command(0, 0, cmd('D'), 0x04));
             b.add_pattern(S3mPattern()
                               .note(0, 0, s3m_note(4, 0), 1)
                               .command(1, 0, cmd('D'), 0)
                               .command(2, 0, cmd('D'), 0)
                               .command(12, 0, cmd('C'), 0));
             b.orders = {0, 2};
             return b;
         },
         2,
         1,
         {true, false, true}},
        {"LoopEndsBeforeTheSampleEnds",
         [] {
             S3mBuilder b = base();
             b.instruments = {looped("loop", 4000, 100, 600, 7), looped("full", 900, 0, 900, 3)};
             b.add_pattern(S3mPattern()
                               .note(0, 0, s3m_note(4, 0), 1)
                               .note(0, 1, s3m_note(5, 0), 2)
                               // An offset past the loop's end (1792 > 600) starts at the loop.
                               .note(20, 2, s3m_note(4, 0), 1)
                               .command(20, 2, cmd('O'), 7)
                               .command(40, 0, cmd('C'), 0));
             b.orders = {0};
             return b;
         },
         1,
         2,
         {true}},
        {"OrdersSkippedByAJumpStay",
         [] {
             S3mBuilder b = base();
             b.instruments = {wave("a", 600, 7), wave("b", 500, 11), wave("c", 400, 5)};
             // Order 0 jumps to order 2: order 1 is never reached, order 2 only by the jump.
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1).command(6, 1, cmd('B'), 2));
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 2));
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(5, 0), 3).command(6, 0, cmd('C'), 0));
             b.orders = {0, 1, 2};
             return b;
         },
         3,
         3,
         {true, false, true}},
        {"NoCellNamesAnyInstrument",
         [] {
             S3mBuilder b = base();
             b.instruments = {wave("a", 600, 7), wave("b", 500, 11)};
             b.add_pattern(S3mPattern().command(0, 0, cmd('A'), 3).command(4, 0, cmd('C'), 0));
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 2));
             b.orders = {0};
             return b;
         },
         1,
         1,
         {true, false}},
    };
}

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimSong : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSong, PlaysAsTheWholeModuleAndSavesWhatSizesPromised) {
    const TrimCase& c = GetParam();
    const std::vector<uint8_t> whole = testing::quarnel_of(c.song());
    const QrnModule module = read_quarnel(whole);
    ASSERT_TRUE(module.valid());

    std::vector<uint8_t> trimmed;
    ASSERT_TRUE(trim_module(whole, trimmed));
    const QrnModule small = read_quarnel(trimmed);
    ASSERT_TRUE(small.valid()) << small.violations.front().message;
    EXPECT_EQ(small.orders.size(), module.orders.size());
    EXPECT_EQ(small.patterns.size(), c.patterns_after);
    EXPECT_EQ(small.instruments.size(), c.instruments_after);

    const SongSizes sizes = song_sizes(module);
    EXPECT_EQ(sizes.total, whole.size());
    EXPECT_EQ(sizes.trimmed_total, trimmed.size());
    uint64_t promised = 0;
    for (const Cut& cut : sizes.inaudible) {
        EXPECT_GT(cut.bytes, 0u) << "a listed cut saves nothing";
        promised += cut.bytes;
    }
    EXPECT_EQ(whole.size() - trimmed.size(), promised);
    // The table adds up to the file.
    uint64_t parts = sizes.frame_and_headers;
    for (const PatternSize& p : sizes.patterns) parts += p.bytes;
    for (const InstrumentSize& i : sizes.instruments) parts += i.bytes;
    EXPECT_EQ(parts, sizes.total);
    ASSERT_EQ(sizes.patterns.size(), c.reached.size());
    for (size_t p = 0; p < c.reached.size(); ++p) {
        EXPECT_EQ(sizes.patterns[p].reached, c.reached[p]) << "pattern " << p;
    }

    const std::vector<int16_t> a = render_all(module), b = render_all(small);
    ASSERT_GT(a.size(), 0u);
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](int16_t v) { return v != 0; }) ||
                std::string(c.name) == "NoCellNamesAnyInstrument")
        << "the song is silent, so the comparison proves nothing";
    ASSERT_EQ(a.size(), b.size());
    const auto first = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(first.first == a.end())
        << "first different sample at " << (first.first - a.begin());

    // Trimming again finds nothing more.
    std::vector<uint8_t> again;
    ASSERT_TRUE(trim_module(trimmed, again));
    EXPECT_EQ(again, trimmed);
}

INSTANTIATE_TEST_SUITE_P(Songs, TrimSong, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The tail after a loop goes and nothing before the loop's end: a cut one byte too far would
// change the loop's last sample, one too short would leave bytes no player reads.
TEST(Trim, KeepsASampleUpToItsLoopEnd) {
    S3mBuilder b = base();
    b.instruments = {looped("loop", 4000, 100, 600, 7)};
    b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 0), 1));
    std::vector<uint8_t> whole, trimmed;
    ASSERT_EQ(convert_bytes(b.build(), whole).exit_code, 0);
    ASSERT_TRUE(trim_module(whole, trimmed));
    const QrnModule m = read_quarnel(whole), t = read_quarnel(trimmed);
    ASSERT_EQ(t.instruments.size(), 1u);
    EXPECT_EQ(t.instruments[0].length, 600u);
    EXPECT_EQ(t.instruments[0].loop_start, 100u);
    EXPECT_EQ(t.instruments[0].loop_length, 500u);
    EXPECT_TRUE(std::equal(t.instruments[0].data.begin(), t.instruments[0].data.end(),
                           m.instruments[0].data.begin()));
    EXPECT_EQ(whole.size() - trimmed.size(), 3400u);
}

}  // namespace
}  // namespace s3m2qrn

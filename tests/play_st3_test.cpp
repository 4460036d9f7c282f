// The renderer where it once played otherwise than ScreamTracker 3: each song plays a rule on
// one channel and is compared, as qrnplay --compare --as st3 compares it, with libopenmpt
// playing it by ScreamTracker 3's rules. Nothing audible may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/report.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"
#include "tests/support/rendered_song.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::note_off;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;
using testing::unsigned8;

S3mInstrument tone(int32_t c2spd = 8363) {
    std::vector<double> w;
    for (int i = 0; i < 2048; ++i) w.push_back(0.9 * std::sin(2 * std::numbers::pi * i / 64.0));
    S3mInstrument ins = S3mInstrument::sample8("tone", unsigned8(w));
    ins.loop_begin = 1024;
    ins.loop_end = 2048;
    ins.flags = 1;
    ins.c2spd = c2spd;
    return ins;
}

// A long unlooped note that fades: where it starts is heard in its level.
S3mInstrument fading() {
    std::vector<double> w;
    for (int i = 0; i < 12000; ++i) {
        w.push_back(std::sin(2 * std::numbers::pi * i / 50.0) * std::exp(-i / 2500.0));
    }
    return S3mInstrument::sample8("fading", unsigned8(w));
}

S3mBuilder song_of(const S3mPattern& p) {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(4);
    b.instruments = {tone(), fading(), tone(60000)};
    b.add_pattern(p);
    b.orders = {0, 255};
    return b;
}

struct St3Song {
    const char* name;
    S3mPattern (*pattern)();
};

void PrintTo(const St3Song& s, std::ostream* os) { *os << s.name; }

const St3Song st3_songs[] = {
    // D0F and DF0 step on the row's first tick too, and so do K0F, KF0, L0F and LF0.
    {"volume_slides_by_15",
     [] {
         S3mPattern p;
         p.note(0, 0, s3m_note(4, 0), 1).command(1, 0, cmd('D'), 0x0F);
         p.command(2, 0, cmd('D'), 0xF0)
             .command(4, 0, cmd('D'), 0x0F)
             .command(5, 0, cmd('D'), 0x0F);
         p.command(8, 0, cmd('D'), 0xF0).command(9, 0, cmd('D'), 0xF0);
         p.note(0, 1, s3m_note(4, 7), 1).command(2, 1, cmd('K'), 0x0F);
         p.command(3, 1, cmd('K'), 0xF0).command(6, 1, cmd('K'), 0x0F);
         p.note(0, 2, s3m_note(3, 0), 1).command(2, 2, cmd('L'), 0x0F);
         p.command(5, 2, cmd('L'), 0xF0).command(7, 2, cmd('L'), 0x0F);
         p.command(16, 0, cmd('C'), 0x00);
         return p;
     }},
    // A note whose period lies below the tracker's lowest plays at the lowest.
    {"period_below_the_lowest",
     [] {
         S3mPattern p;
         p.note(0, 0, s3m_note(7, 4), 3).note(4, 0, s3m_note(7, 11), 3);
         p.command(16, 0, cmd('C'), 0x00);
         return p;
     }},
    // O without a note sets the offset that a later O00 recalls.
    {"offset_without_note",
     [] {
         S3mPattern p;
         p.note(0, 0, s3m_note(4, 0), 2).command(4, 0, cmd('O'), 0x20);
         p.note(8, 0, s3m_note(4, 0), 2).command(8, 0, cmd('O'), 0x00);
         p.command(16, 0, cmd('C'), 0x00);
         return p;
     }},
    // After a note cut, a note without an instrument stays silent; one with an instrument, or
    // with a volume, sounds.
    {"note_after_cut",
     [] {
         S3mPattern p;
         p.note(0, 0, s3m_note(4, 0), 1).note(4, 0, note_off, 0);
         p.note(8, 0, s3m_note(4, 5), 0).note(12, 0, s3m_note(4, 7), 1);
         p.note(0, 1, s3m_note(4, 0), 1).note(2, 1, note_off, 0);
         p.note(6, 1, s3m_note(4, 9), 0).volume(6, 1, 40);
         p.command(16, 0, cmd('C'), 0x00);
         return p;
     }},
};

class PlaysAsSt3 : public ::testing::TestWithParam<St3Song> {};

TEST_P(PlaysAsSt3, NothingAudibleDiffers) {
    CompareOptions st3;
    st3.as_st3 = true;
    const CompareResult r = compare_song(song_of(GetParam().pattern()).build(), st3);
    EXPECT_EQ(r.rules.rfind("Scream Tracker 3.20", 0), 0u) << r.rules;
    EXPECT_GT(r.seconds, 1.9);
    EXPECT_EQ(r.outcome, CompareOutcome::same) << compare_report(r, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Songs, PlaysAsSt3, ::testing::ValuesIn(st3_songs),
                         [](const ::testing::TestParamInfo<St3Song>& s) {
                             return std::string(s.param.name);
                         });

}  // namespace
}  // namespace s3m2qrn

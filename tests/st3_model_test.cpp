// The losses analysis against ScreamTracker 3's rules: one small song per rule, and what the
// report must say of it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "convert/losses.h"
#include "programs/qrninfo/qrninfo.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

constexpr uint8_t c4 = s3m_note(4, 0);

void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// One looped sample and a note on channel 1, which the cases add to.
S3mBuilder base_song() {
    S3mBuilder b;
    b.instruments = {S3mInstrument::sample8("saw", std::vector<uint8_t>(256, 0))};
    for (size_t k = 0; k < 256; ++k) b.instruments[0].data[k] = uint8_t(k);
    b.instruments[0].flags = 1;
    b.instruments[0].loop_begin = 0;
    b.instruments[0].loop_end = 256;
    return b;
}

std::vector<int16_t> sine16(int amplitude) {
    std::vector<int16_t> samples(2000);
    for (size_t k = 0; k < samples.size(); ++k) {
        samples[k] = int16_t(std::lround(amplitude * std::sin(double(k) * 0.1)));
    }
    return samples;
}

struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> song;
    LossKind kind;
    Audibility audibility;
    int pattern, row, channel, instrument;  // the first place; -1 where it does not apply
    const char* what;                       // part of the first place's text
    const char* hint;                       // part of the hint, or ""
};

std::vector<uint8_t> with_pattern(S3mBuilder b, const S3mPattern& p) {
    b.add_pattern(p);
    return b.build();
}

const Case cases[] = {
    {"D04 then E00: ScreamTracker 3 recalls 04 for the E",
     [] {
         return with_pattern(base_song(), S3mPattern()
                                              .note(0, 0, c4, 1)
                                              .command(0, 0, cmd('D'), 0x04)
                                              .command(2, 0, cmd('E'), 0x00));
     },
     LossKind::memory_shared, Audibility::changes, 0, 2, 0, -1,
     "E00 -> no effect; played at order 0, a tracker recalls portamento down 04 (code 2)",
     "write E04 instead of E00 at pattern 0 row 2 channel 1"},
    {"the same song saved by Impulse Tracker, which keeps separate memories",
     [] {
         std::vector<uint8_t> bytes = with_pattern(base_song(), S3mPattern()
                                                                    .note(0, 0, c4, 1)
                                                                    .command(0, 0, cmd('D'), 0x04)
                                                                    .command(2, 0, cmd('E'), 0x00));
         put16(bytes, 40, 0x3214);
         return bytes;
     },
     LossKind::memory_shared, Audibility::may_change, 0, 2, 0, -1, "E00 -> no effect", ""},
    {"the tracker that saved it is named",
     [] {
         std::vector<uint8_t> bytes = with_pattern(base_song(), S3mPattern().note(0, 0, c4, 1));
         put16(bytes, 40, 0x3214);
         return bytes;
     },
     LossKind::saved_by_other_tracker, Audibility::none, -1, -1, -1, -1,
     "tracker-version word 3214", ""},
    {"E-4 saved by Impulse Tracker, which tunes it in equal steps below the period table's",
     [] {
         std::vector<uint8_t> bytes =
             with_pattern(base_song(), S3mPattern().note(0, 0, s3m_note(4, 4), 1));
         put16(bytes, 40, 0x3214);
         return bytes;
     },
     LossKind::equal_step_pitch, Audibility::may_change, 0, 0, 0, -1,
     "E-4 of instrument 1 starts: Impulse Tracker plays it 3.6 cents lower", "qrnplay --as st3"},
    {"C-7 of a 44100 Hz sample saved by Schism Tracker: its short period rounds 25 cents apart",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0].c2spd = 44100;
         std::vector<uint8_t> bytes = with_pattern(b, S3mPattern().note(3, 2, s3m_note(7, 0), 1));
         put16(bytes, 40, 0x4050);
         return bytes;
     },
     LossKind::equal_step_pitch, Audibility::may_change, 0, 3, 2, -1,
     "C-7 of instrument 1 starts: Schism Tracker plays it 25.0 cents lower", ""},
    {"J37, D04, J00: the arpeggio recalls 04 in the tracker, 37 in the module",
     [] {
         return with_pattern(base_song(), S3mPattern()
                                              .note(0, 0, c4, 1)
                                              .command(0, 0, cmd('J'), 0x37)
                                              .command(1, 0, cmd('D'), 0x04)
                                              .command(2, 0, cmd('J'), 0x00));
     },
     LossKind::memory_shared, Audibility::changes, 0, 2, 0, -1,
     "J00 -> arpeggio 37 (code 0); played at order 0, a tracker recalls arpeggio 04 (code 0)",
     "write J04 instead of J00"},
    {"R44, D02, R00: tremolo takes 02 in the tracker and keeps 44 in the module",
     [] {
         return with_pattern(base_song(), S3mPattern()
                                              .note(0, 0, c4, 1)
                                              .command(0, 0, cmd('R'), 0x44)
                                              .command(1, 0, cmd('D'), 0x02)
                                              .command(2, 0, cmd('R'), 0x00));
     },
     LossKind::memory_shared, Audibility::changes, 0, 2, 0, -1, "R00 -> tremolo 00 (code 7)",
     "write R02 instead of R00"},
    {"global volume 16: the module plays 12 dB louder",
     [] {
         std::vector<uint8_t> bytes = with_pattern(base_song(), S3mPattern().note(0, 0, c4, 1));
         bytes[48] = 16;
         return bytes;
     },
     LossKind::global_volume_ignored, Audibility::changes, -1, -1, -1, -1, "global volume 16", ""},
    {"fast volume slides asked by the header's flag 64",
     [] {
         std::vector<uint8_t> bytes = with_pattern(
             base_song(), S3mPattern().note(0, 0, c4, 1).command(1, 0, cmd('D'), 0x04));
         bytes[38] = 0x40;
         return bytes;
     },
     LossKind::fast_volume_slides, Audibility::changes, 0, 1, 0, -1,
     "D04 -> volume slide 04 (code 10)", ""},
    {"initial speed 0",
     [] {
         S3mBuilder b = base_song();
         b.initial_speed = 0;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::initial_speed_tempo, Audibility::may_change, -1, -1, -1, -1, "initial speed 0", ""},
    {"Amiga limits",
     [] {
         std::vector<uint8_t> bytes = with_pattern(base_song(), S3mPattern().note(0, 0, c4, 1));
         bytes[38] = 0x10;
         return bytes;
     },
     LossKind::playback_flag_ignored, Audibility::may_change, -1, -1, -1, -1,
     "Amiga limits (flag 16)", ""},
    {"the old vibrato of flag 1, where a vibrato meets it",
     [] {
         std::vector<uint8_t> bytes = with_pattern(
             base_song(), S3mPattern().note(0, 0, c4, 1).command(3, 0, cmd('H'), 0x48));
         bytes[38] = 0x01;
         return bytes;
     },
     LossKind::playback_flag_ignored, Audibility::may_change, 0, 3, 0, -1, "H48: the old vibrato",
     ""},
    {"c2spd 0: ScreamTracker 3 plays 8363 Hz, the module 1024 Hz",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0].c2spd = 0;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::pitch_changed, Audibility::changes, -1, -1, -1, 1,
     "c2spd 0: ScreamTracker 3 plays middle C at 8363 Hz, the module at 1024 Hz (-3636 cents)", ""},
    {"c2spd 100000 in a song ScreamTracker 3 saved: it plays 65535 Hz",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0].c2spd = 100000;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::pitch_changed, Audibility::changes, -1, -1, -1, 1, "at 65535 Hz", ""},
    {"c2spd 500: raised to 1024, as ScreamTracker 3 does",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0].c2spd = 500;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::rate_clamped, Audibility::none, -1, -1, -1, 1, "c2spd 500 -> 1024", ""},
    {"a quiet 16-bit sample",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0] = S3mInstrument::sample16("quiet", sine16(300));
         b.sample_format = 1;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::sample_16bit_quiet, Audibility::changes, -1, -1, -1, 1, "dB of signal", ""},
    {"a loud 16-bit sample",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0] = S3mInstrument::sample16("loud", sine16(20000));
         b.sample_format = 1;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
     },
     LossKind::sample_16bit, Audibility::may_change, -1, -1, -1, 1, "", ""},
    {"packed sample data",
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(S3mPattern().note(0, 0, c4, 1));
         std::vector<uint8_t> bytes = b.build();
         bytes[testing::layout_of(b).instrument_headers[0] + 30] = 4;
         return bytes;
     },
     LossKind::sample_packed, Audibility::changes, -1, -1, -1, 1, "pack byte 4", ""},
    {"H44 then D00: every nonzero info sets the tracker's memory, a vibrato's too",
     [] {
         return with_pattern(base_song(), S3mPattern()
                                              .note(0, 0, c4, 1)
                                              .command(0, 0, cmd('H'), 0x44)
                                              .command(2, 0, cmd('D'), 0x00));
     },
     LossKind::memory_shared, Audibility::changes, 0, 2, 0, -1,
     "a tracker recalls volume slide 44 (code 10)", "write D44 instead of D00"},
    {"D04, A06, E00: the speed's info is the last the tracker remembers",
     [] {
         return with_pattern(base_song(), S3mPattern()
                                              .note(0, 0, c4, 1)
                                              .command(0, 0, cmd('D'), 0x04)
                                              .command(1, 0, cmd('A'), 0x06)
                                              .command(2, 0, cmd('E'), 0x00));
     },
     LossKind::memory_shared, Audibility::changes, 0, 2, 0, -1,
     "a tracker recalls portamento down 06 (code 2)", "write E06 instead of E00"},
    {"c2spd 44100: G-5 rounds to period 108 in the tracker, 107 in the module",
     [] {
         S3mBuilder b = base_song();
         b.instruments[0].c2spd = 44100;
         return with_pattern(b, S3mPattern().note(0, 0, c4, 1).note(1, 0, s3m_note(5, 7), 0));
     },
     LossKind::note_pitch_changed, Audibility::changes, 0, 1, 0, 1,
     "G-5: ScreamTracker 3 plays period 108, the module 107 (+16 cents)", ""},
    {"X04: the module reads it as pan position 0, hard left",
     [] {
         return with_pattern(base_song(),
                             S3mPattern().note(0, 0, c4, 1).command(0, 0, cmd('X'), 0x04));
     },
     LossKind::pan_changed, Audibility::changes, 0, 0, 0, -1,
     "X04: a tracker pans at 8 of 256, the module at 0", "S8x"},
    {"X7C: position 15 of the module, 8 of 256 short of the tracker's right",
     [] {
         return with_pattern(base_song(),
                             S3mPattern().note(0, 0, c4, 1).command(0, 0, cmd('X'), 0x7C));
     },
     LossKind::pan_changed, Audibility::changes, 0, 0, 0, -1,
     "X7C: a tracker pans at 248 of 256, the module at 256", ""},
    {"XA4 surround",
     [] {
         return with_pattern(base_song(),
                             S3mPattern().note(0, 0, c4, 1).command(0, 0, cmd('X'), 0xA4));
     },
     LossKind::surround_dropped, Audibility::changes, 0, 0, 0, -1, "XA4", ""},
};

TEST(St3Model, EachRuleOfTheTrackerIsReportedWhereItApplies) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LossReport report =
            analyze_losses(c.song(), default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        const LossGroup* g = report.find(c.kind);
        ASSERT_NE(g, nullptr) << format_losses(report, "case.s3m");
        EXPECT_EQ(g->audibility, c.audibility) << format_losses(report, "case.s3m");
        ASSERT_FALSE(g->places.empty());
        const LossPlace& p = g->places.front();
        EXPECT_EQ(p.pattern, c.pattern);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.channel, c.channel);
        EXPECT_EQ(p.instrument, c.instrument);
        EXPECT_NE(p.what.find(c.what), std::string::npos) << p.what;
        EXPECT_NE(g->hint.find(c.hint), std::string::npos) << g->hint;
        EXPECT_FALSE(g->title.empty());
        EXPECT_FALSE(g->why.empty());
    }
}

// A note that rounds apart does so wherever it plays: each place is listed, so each place where
// the comparison hears it has the report's item.
TEST(St3Model, ANoteThatRoundsApartIsListedWhereverItPlays) {
    S3mBuilder b = base_song();
    b.instruments[0].c2spd = 44100;
    const std::vector<uint8_t> song = with_pattern(b, S3mPattern()
                                                          .note(0, 0, c4, 1)
                                                          .note(1, 0, s3m_note(5, 7), 0)
                                                          .note(5, 1, s3m_note(5, 7), 1)
                                                          .note(9, 0, s3m_note(5, 7), 1));
    const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
    const LossGroup* g = report.find(LossKind::note_pitch_changed);
    ASSERT_NE(g, nullptr);
    std::vector<std::pair<int, int>> places;
    for (const LossPlace& p : g->places) places.push_back({p.row, p.channel});
    EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{1, 0}, {5, 1}, {9, 0}}));
    EXPECT_EQ(g->count, 3u);
}

// A note the tracker that saved the song tuned in equal steps is listed where it starts and on
// the first row of each later pattern it sounds on into, until a note cut: there the
// comparison hears it. A note the table tunes as the equal steps do (C) is not listed, and
// nothing is for a tracker that tunes by ScreamTracker 3's table.
TEST(St3Model, ANoteTunedInEqualStepsIsListedWhereverItSounds) {
    struct Saved {
        uint16_t version;
        std::vector<std::pair<int, int>> places;  // (pattern, row), all on channel 1
    } saved[] = {
        {0x3214, {{0, 0}, {1, 0}}},
        {0x4050, {{0, 0}, {1, 0}}},
        {0x1320, {}},
        {0x5130, {}},
    };
    for (const Saved& s : saved) {
        SCOPED_TRACE(s.version);
        S3mBuilder b = base_song();
        b.orders = {0, 1, 2};
        b.add_pattern(S3mPattern().note(0, 0, s3m_note(4, 4), 1).note(0, 1, c4, 1));
        b.add_pattern(S3mPattern().note(5, 0, testing::note_off, 0));
        b.add_pattern(S3mPattern().note(0, 1, c4, 1));
        std::vector<uint8_t> song = b.build();
        put16(song, 40, s.version);
        const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        std::vector<std::pair<int, int>> places;
        if (const LossGroup* g = report.find(LossKind::equal_step_pitch)) {
            for (const LossPlace& p : g->places) {
                EXPECT_EQ(p.channel, 0);
                places.push_back({p.pattern, p.row});
            }
        }
        EXPECT_EQ(places, s.places);
    }
}

// A note held for many seconds drifts: c2spd 19020 keeps the rate word 900, which stands for
// 19030 Hz, so the module's D#3 is period 1265 where ScreamTracker 3's is 1266, 1.4 cents
// higher. Held over three patterns (23 s at speed 6, tempo 125) its sample runs 18 ms ahead by
// the end, which is listed where the note starts; held for one pattern, or sounding only as
// long as a sample without a loop lasts, it stays within hearing.
TEST(St3Model, AHeldNoteAFewCentsApartIsListedWhereItDriftsAudibly) {
    constexpr uint8_t d_sharp_3 = s3m_note(3, 3);
    // D#3 on channel 1, held through three patterns.
    const auto held_three_patterns = [](S3mBuilder& b) {
        b.orders = {0, 1, 2};
        b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1));
        b.add_pattern(S3mPattern());
        b.add_pattern(S3mPattern());
    };
    struct Held {
        const char* name;
        int32_t c2spd;
        bool looped;
        std::function<void(S3mBuilder&)> patterns;
        std::vector<std::pair<int, int>> places;  // (pattern, row), all on channel 1
        const char* what;                         // part of the first place's text
    } held_cases[] = {
        {"held over three patterns",
         19020,
         true,
         held_three_patterns,
         {{0, 0}},
         "D#3 of instrument 1 held 23.0 s: the module plays it 1.4 cents higher than "
         "ScreamTracker 3, its sample 18 ms ahead"},
        {"bent on by a tone portamento",
         19020,
         true,
         [](S3mBuilder& b) {
             b.orders = {0, 1, 2};
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1));
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1).command(0, 0, cmd('G'), 0x01));
             b.add_pattern(S3mPattern());
         },
         {{0, 0}},
         "held 23.0 s"},
        {"a new note starts the drift anew",
         19020,
         true,
         [](S3mBuilder& b) {
             b.orders = {0, 1, 2};
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1));
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1));
             b.add_pattern(S3mPattern());
         },
         {{1, 0}},
         "held 15.4 s"},
        {"held for one pattern",
         19020,
         true,
         [](S3mBuilder& b) {
             b.orders = {0, 1, 2};
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1));
             b.add_pattern(S3mPattern().note(0, 0, testing::note_off, 0));
             b.add_pattern(S3mPattern());
         },
         {},
         ""},
        {"speed 3 plays the three patterns in half the time",
         19020,
         true,
         [](S3mBuilder& b) {
             b.orders = {0, 1, 2};
             b.add_pattern(S3mPattern().note(0, 0, d_sharp_3, 1).command(0, 1, cmd('A'), 3));
             b.add_pattern(S3mPattern());
             b.add_pattern(S3mPattern());
         },
         {},
         ""},
        {"a sample without a loop ends long before", 19020, false, held_three_patterns, {}, ""},
        {"c2spd 0, heard at another pitch, is told as that instead",
         0,
         true,
         held_three_patterns,
         {},
         ""},
        {"a c2spd the module keeps exactly", 8363, true, held_three_patterns, {}, ""},
    };
    for (const Held& c : held_cases) {
        SCOPED_TRACE(c.name);
        S3mBuilder b = base_song();
        b.instruments[0].c2spd = c.c2spd;
        if (!c.looped) b.instruments[0].flags = 0;
        c.patterns(b);
        const LossReport report =
            analyze_losses(b.build(), default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        std::vector<std::pair<int, int>> places;
        const LossGroup* g = report.find(LossKind::held_note_drift);
        if (g != nullptr) {
            EXPECT_EQ(g->audibility, Audibility::may_change);
            for (const LossPlace& p : g->places) {
                EXPECT_EQ(p.channel, 0);
                places.push_back({p.pattern, p.row});
            }
        }
        EXPECT_EQ(places, c.places);
        if (g != nullptr && !g->places.empty()) {
            EXPECT_NE(g->places[0].what.find(c.what), std::string::npos) << g->places[0].what;
        }
    }
}

// What the tracker and the module play alike is not reported as a change: the same songs with
// the one thing that differs taken away.
TEST(St3Model, WhatBothPlayAlikeIsNotReported) {
    struct Quiet {
        const char* name;
        std::function<std::vector<uint8_t>()> song;
    } quiet[] = {
        {"D04 then D00: both recall 04",
         [] {
             return with_pattern(base_song(), S3mPattern()
                                                  .note(0, 0, c4, 1)
                                                  .command(0, 0, cmd('D'), 0x04)
                                                  .command(2, 0, cmd('D'), 0x00));
         }},
        {"D04 then E04",
         [] {
             return with_pattern(base_song(), S3mPattern()
                                                  .note(0, 0, c4, 1)
                                                  .command(0, 0, cmd('D'), 0x04)
                                                  .command(2, 0, cmd('E'), 0x04));
         }},
        {"global volume 64 and fine slides with fast slides asked",
         [] {
             std::vector<uint8_t> bytes = with_pattern(
                 base_song(), S3mPattern().note(0, 0, c4, 1).command(1, 0, cmd('D'), 0xF2));
             bytes[38] = 0x40;
             return bytes;
         }},
        {"X3C, X40, X80 and S8x: the module places them where a tracker does",
         [] {
             return with_pattern(base_song(), S3mPattern()
                                                  .note(0, 0, c4, 1)
                                                  .command(0, 0, cmd('X'), 0x3C)
                                                  .command(1, 0, cmd('X'), 0x40)
                                                  .command(2, 0, cmd('X'), 0x80)
                                                  .command(3, 0, cmd('S'), 0x83));
         }},
        {"G04 then G00: the tone portamento keeps its own speed in both",
         [] {
             return with_pattern(base_song(), S3mPattern()
                                                  .note(0, 0, c4, 1)
                                                  .note(1, 0, s3m_note(5, 0), 0)
                                                  .command(1, 0, cmd('G'), 0x04)
                                                  .command(2, 0, cmd('G'), 0x00));
         }},
        {"c2spd 44100 from C-4 to F#5 but B-4: within 10 cents of the tracker's rounding",
         [] {
             S3mBuilder b = base_song();
             b.instruments[0].c2spd = 44100;
             S3mPattern p;
             for (int n = 0; n < 11; ++n) p.note(n, 0, s3m_note(4, n), 1);
             for (int n = 0; n < 7; ++n) p.note(12 + n, 0, s3m_note(5, n), 1);
             return with_pattern(b, p);
         }},
        {"c2spd 44100, G-5 only in a pattern the order list never plays",
         [] {
             S3mBuilder b = base_song();
             b.instruments[0].c2spd = 44100;
             b.add_pattern(S3mPattern().note(0, 0, c4, 1));
             b.add_pattern(S3mPattern().note(0, 0, s3m_note(5, 7), 1));
             b.orders = {0};
             return b.build();
         }},
        {"the old vibrato of flag 1 in a song without vibrato",
         [] {
             std::vector<uint8_t> bytes = with_pattern(
                 base_song(), S3mPattern().note(0, 0, c4, 1).command(3, 0, cmd('D'), 0x04));
             bytes[38] = 0x01;
             return bytes;
         }},
        {"c2spd 44100",
         [] {
             S3mBuilder b = base_song();
             b.instruments[0].c2spd = 44100;
             return with_pattern(b, S3mPattern().note(0, 0, c4, 1));
         }},
    };
    for (const Quiet& q : quiet) {
        SCOPED_TRACE(q.name);
        const LossReport report = analyze_losses(q.song());
        ASSERT_EQ(report.failure, Failure::none);
        for (const LossGroup& g : report.groups) {
            EXPECT_EQ(g.audibility, Audibility::none) << format_losses(report, "quiet.s3m");
        }
    }
}

// ModPlug Tracker (and BeRoTracker) cut a note whose period comes to 64 or below, where
// ScreamTracker 3 and the module play it at 64: the report lists each such note in a song the
// header marks as theirs, and none in a song of another tracker. ModPlug Tracker saves
// ScreamTracker 3.20's version word, and is told apart by what ScreamTracker 3 never writes
// together: no click removal, no special word, an order count a multiple of 16 and no flags
// but 16 and 64.
TEST(St3Model, NotesAtTheLowestPeriodAreListedInSongsOfTrackersThatCutThem) {
    using Bytes = std::vector<uint8_t>;
    struct Saved {
        const char* name;
        std::function<void(Bytes&)> edit;  // of the header, after building
        size_t orders;
        int32_t c2spd;
        uint8_t note;
        const char* cut_by;  // nullptr: the note is not listed
    } table[] = {
        {"ModPlug's marks, B-8: period 56", {}, 16, 8363, s3m_note(8, 11), "ModPlug Tracker"},
        {"ModPlug's marks, C-8 at period 64 exactly",
         {},
         16,
         13981,
         s3m_note(8, 0),
         "ModPlug Tracker"},
        {"ModPlug's marks, C-8 at period 65", {}, 16, 13700, s3m_note(8, 0), nullptr},
        {"ModPlug's marks, G#8 at period 67", {}, 16, 8363, s3m_note(8, 8), nullptr},
        {"ModPlug's marks with flags 16 and 64", [](Bytes& f) { put16(f, 38, 0x50); }, 32, 8363,
         s3m_note(8, 11), "ModPlug Tracker"},
        {"click removal, as ScreamTracker 3 writes", [](Bytes& f) { f[52] = 16; }, 16, 8363,
         s3m_note(8, 11), nullptr},
        {"a special word", [](Bytes& f) { put16(f, 62, 1); }, 16, 8363, s3m_note(8, 11), nullptr},
        {"flag 8", [](Bytes& f) { put16(f, 38, 8); }, 16, 8363, s3m_note(8, 11), nullptr},
        {"an order count of 2", {}, 2, 8363, s3m_note(8, 11), nullptr},
        {"BeRoTracker", [](Bytes& f) { put16(f, 40, 0x6000); }, 16, 8363, s3m_note(8, 11),
         "BeRoTracker"},
        {"OpenMPT's own word", [](Bytes& f) { put16(f, 40, 0x5117); }, 16, 8363, s3m_note(8, 11),
         nullptr},
    };
    for (const Saved& c : table) {
        SCOPED_TRACE(c.name);
        S3mBuilder b = base_song();
        b.instruments[0].c2spd = c.c2spd;
        b.orders.assign(c.orders, 255);
        b.orders[0] = 0;
        b.add_pattern(S3mPattern().note(0, 0, c4, 1).note(6, 2, c.note, 1));
        Bytes song = b.build();
        if (c.edit) c.edit(song);
        const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        const LossGroup* g = report.find(LossKind::lowest_period_cut);
        if (c.cut_by == nullptr) {
            EXPECT_EQ(g, nullptr) << format_losses(report, "case.s3m");
            continue;
        }
        ASSERT_NE(g, nullptr) << format_losses(report, "case.s3m");
        EXPECT_EQ(g->audibility, Audibility::may_change);
        EXPECT_EQ(g->count, 1u);  // C-4 plays at period 856: not listed
        const LossPlace& p = g->places.front();
        EXPECT_EQ(std::vector<int>({p.pattern, p.row, p.channel, p.instrument}),
                  std::vector<int>({0, 6, 2, 1}));
        EXPECT_NE(g->title.find(c.cut_by), std::string::npos) << g->title;
        EXPECT_NE(p.what.find("ScreamTracker 3 plays it at 64"), std::string::npos) << p.what;
    }
}

// ModPlug Tracker's players slide a playing note's volume up over a tick where an instrument
// without a note restores it, where ScreamTracker 3 and the module set it at once: the report
// lists such a cell in a song the header marks as ModPlug Tracker's, where the note plays
// quieter, and not where nothing rises or in a song of ScreamTracker 3.
TEST(St3Model, InstrumentsRestoringALouderVolumeAreListedInSongsOfModPlugTracker) {
    using Bytes = std::vector<uint8_t>;
    constexpr uint8_t no_note = 255;
    struct Saved {
        const char* name;
        bool modplug;    // the header's marks, else ScreamTracker 3's click removal
        int quieter;     // volume column on row 1, or -1 for none
        bool with_note;  // row 2 holds a note too
        bool listed;
    } table[] = {
        {"ModPlug, volume 16 restored to 64", true, 16, false, true},
        {"ModPlug, nothing lowered", true, -1, false, false},
        {"ModPlug, a note on the row", true, 16, true, false},
        {"ScreamTracker 3, volume 16 restored", false, 16, false, false},
    };
    for (const Saved& c : table) {
        SCOPED_TRACE(c.name);
        S3mBuilder b = base_song();
        b.orders.assign(16, 255);
        b.orders[0] = 0;
        S3mPattern pattern;
        pattern.note(0, 1, c4, 1).note(2, 1, c.with_note ? c4 : no_note, 1);
        if (c.quieter >= 0) pattern.volume(1, 1, uint8_t(c.quieter));
        b.add_pattern(pattern);
        Bytes song = b.build();
        if (!c.modplug) song[52] = 16;
        const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        const LossGroup* g = report.find(LossKind::restored_volume_ramped);
        if (!c.listed) {
            EXPECT_EQ(g, nullptr) << format_losses(report, "case.s3m");
            continue;
        }
        ASSERT_NE(g, nullptr) << format_losses(report, "case.s3m");
        EXPECT_EQ(g->count, 1u);
        const LossPlace& p = g->places.front();
        EXPECT_EQ(std::vector<int>({p.pattern, p.row, p.channel}), std::vector<int>({0, 2, 1}));
        EXPECT_NE(g->title.find("ModPlug Tracker"), std::string::npos) << g->title;
        EXPECT_NE(p.what.find("volume 16 to 64"), std::string::npos) << p.what;
    }
}

// Impulse Tracker and Schism Tracker slide a note's pitch in Hz, each tick's step rounded
// down, where ScreamTracker 3 and the module add it to the period: libopenmpt plays C-4 slid
// by E10 over 16 rows (80 ticks of 64 periods) at 2078 Hz, the module at 2095.6 Hz (15 cents
// higher). The report lists the first row of each pattern where the note has come 10 cents
// or more apart, in songs of those trackers only.
TEST(St3Model, SlidesInHertzAreListedWhereTheyDriftAudiblyInSongsOfTrackersThatSlideSo) {
    struct Saved {
        const char* name;
        uint16_t version;
        int last_slide_row;                       // E10 on row 0, E00 up to this row
        bool next_note;                           // the second pattern starts a new note
        std::vector<std::pair<int, int>> listed;  // (pattern, row); empty: nothing listed
    } table[] = {
        {"Impulse Tracker", 0x3214, 15, true, {{0, 12}}},
        {"Schism Tracker", 0x4050, 15, true, {{0, 12}}},
        {"Impulse Tracker, the note sounding on into the next pattern",
         0x3214,
         15,
         false,
         {{0, 12}, {1, 0}}},
        {"Impulse Tracker, a slide ending 8 cents apart", 0x3214, 9, false, {}},
        {"ScreamTracker 3.20", 0x1320, 15, false, {}},
        {"OpenMPT", 0x5117, 15, false, {}},
    };
    for (const Saved& c : table) {
        SCOPED_TRACE(c.name);
        S3mBuilder b = base_song();
        S3mPattern slide;
        slide.note(0, 0, c4, 1).command(0, 0, cmd('E'), 0x10);
        for (int r = 1; r <= c.last_slide_row; ++r) slide.command(r, 0, cmd('E'), 0x00);
        b.add_pattern(slide);
        S3mPattern after;
        if (c.next_note) after.note(0, 0, c4, 1);
        b.add_pattern(after.command(1, 0, cmd('E'), 0x00));
        b.orders = {0, 1};
        std::vector<uint8_t> song = b.build();
        put16(song, 40, c.version);
        const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
        ASSERT_EQ(report.failure, Failure::none);
        const LossGroup* g = report.find(LossKind::slide_in_hertz);
        if (c.listed.empty()) {
            EXPECT_EQ(g, nullptr) << format_losses(report, "case.s3m");
            continue;
        }
        ASSERT_NE(g, nullptr) << format_losses(report, "case.s3m");
        EXPECT_EQ(g->audibility, Audibility::may_change);
        std::vector<std::pair<int, int>> places;
        for (const LossPlace& p : g->places) {
            EXPECT_EQ(p.channel, 0);
            places.emplace_back(p.pattern, p.row);
        }
        EXPECT_EQ(places, c.listed);
        EXPECT_NE(g->places.front().what.find("12 cents lower"), std::string::npos)
            << g->places.front().what;
    }
}

// A slide down past ScreamTracker 3's longest period: ScreamTracker 3 and the module hold the
// note at 32767 (437 Hz), Impulse Tracker slides on (libopenmpt plays C-4 slid by E80 over 20
// rows at 253 Hz). C-4 (1712) slid 2560 periods a row comes 14 cents apart on row 5 and to
// 32767 on row 12: both rows are listed, the second saying where ScreamTracker 3 holds it.
TEST(St3Model, ASlidePastTheLongestPeriodIsListedWhereScreamTracker3HoldsIt) {
    S3mBuilder b = base_song();
    S3mPattern slide;
    slide.note(0, 0, c4, 1).command(0, 0, cmd('E'), 0x80);
    for (int r = 1; r < 16; ++r) slide.command(r, 0, cmd('E'), 0x00);
    b.add_pattern(slide);
    std::vector<uint8_t> song = b.build();
    put16(song, 40, 0x3214);
    const LossReport report = analyze_losses(song, default_max_instruments, all_loss_places);
    ASSERT_EQ(report.failure, Failure::none);
    const LossGroup* g = report.find(LossKind::slide_in_hertz);
    ASSERT_NE(g, nullptr) << format_losses(report, "case.s3m");
    std::vector<int> rows;
    for (const LossPlace& p : g->places) rows.push_back(p.row);
    EXPECT_EQ(rows, std::vector<int>({5, 12}));
    EXPECT_EQ(g->places.front().what.find("32767"), std::string::npos) << g->places[0].what;
    EXPECT_NE(g->places.back().what.find("longest period (32767)"), std::string::npos)
        << g->places.back().what;
}

// qrninfo --losses --check fails the build on each item that changes the sound, passes it on
// the others, and --json names the item.
TEST(St3Model, CheckExitsWithFiveOnEachItemThatChangesTheSoundAndJsonNamesIt) {
    testing::TempDir dir;
    int changing = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path("case.s3m");
        testing::write_file(path, c.song());
        const QrninfoRun check = run_qrninfo({"--losses", "--check", path}, "test");
        const bool changes = c.audibility == Audibility::changes;
        changing += changes;
        if (changes) {
            EXPECT_EQ(check.exit_code, qrninfo_exit::audible) << check.out;
        } else if (c.kind != LossKind::memory_shared) {
            EXPECT_EQ(check.exit_code, qrninfo_exit::ok) << check.out;
        }
        const QrninfoRun json = run_qrninfo({"--losses", "--json", path}, "test");
        EXPECT_NE(json.out.find("\"kind\": \"" + std::string(loss_kind_key(c.kind)) + "\""),
                  std::string::npos)
            << json.out;
    }
    EXPECT_GE(changing, 10);
}

}  // namespace
}  // namespace s3m2qrn

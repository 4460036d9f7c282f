// The losses report against the ears: for each song of a table (one or more per item the
// report knows, and the example song), qrninfo --losses and qrnplay --compare must agree. Where
// the report names nothing that changes the sound, the comparison hears nothing; where it names
// something, the comparison hears a difference at the places named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/report.h"
#include "convert/losses.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tones.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::looped_tone;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

constexpr uint8_t c4 = s3m_note(4, 0);

// The same tone as 16-bit samples of the given amplitude (of 32767), looped.
S3mInstrument tone16(double amplitude) {
    std::vector<int16_t> w;
    for (int i = 0; i < 2048; ++i) {
        const double ph = 2 * std::numbers::pi * i / 64.0;
        w.push_back(
            int16_t(std::lround(amplitude * (0.8 * std::sin(ph) + 0.2 * std::sin(2 * ph)))));
    }
    S3mInstrument ins = S3mInstrument::sample16("tone16", w);
    for (size_t k = 0; k < ins.data.size(); k += 2) ins.data[k + 1] ^= 0x80;  // unsigned
    ins.loop_begin = 1024;
    ins.loop_end = 2048;
    ins.flags |= 1;
    return ins;
}

// Four channels holding tones (channels 1 and 3 on the left, 2 and 4 on the right), one
// pattern of 64 rows at speed 6, tempo 125 (7.7 s). The cases add to it.
S3mBuilder base_song() {
    S3mBuilder b;
    b.channel_settings = S3mBuilder::default_channels(4);
    b.instruments = {looped_tone(), looped_tone()};
    b.orders = {0, 255};  // an even count, as ScreamTracker 3 saves it
    return b;
}

S3mPattern base_pattern() {
    S3mPattern p;
    p.note(0, 0, c4, 1).note(0, 1, s3m_note(4, 7), 1).note(0, 2, s3m_note(3, 0), 2);
    p.note(0, 3, s3m_note(5, 0), 2);
    return p;
}

struct Song {
    std::vector<uint8_t> bytes;
    bool as_st3 = true;  // played by ScreamTracker 3.20's rules
};

Song song_of(S3mBuilder b, const S3mPattern& p) {
    b.add_pattern(p);
    return {b.build()};
}

Song patched(Song song, size_t at, uint8_t value) {
    song.bytes[at] = value;
    return song;
}

struct Case {
    const char* name;
    LossKind kind;  // what the song holds, which the report must name
    std::function<Song()> song;
    // Why the comparison cannot hear this item, where it cannot: the report is then held to
    // naming it only.
    const char* unheard = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"nothing_lost", LossKind::memory_recalled,
     [] {
         return song_of(base_song(),
                        base_pattern().command(4, 0, cmd('D'), 0x01).command(8, 0, cmd('D'), 0x00));
     }},
    // ScreamTracker 3's one memory for D, E, F, I, J, K, L, Q, R and S.
    {"shared_memory_d_then_e", LossKind::memory_shared,
     [] {
         return song_of(
             base_song(),
             base_pattern().command(8, 0, cmd('D'), 0x04).command(16, 0, cmd('E'), 0x00));
     }},
    {"shared_memory_d_then_j", LossKind::memory_shared,
     [] {
         S3mPattern p = base_pattern().command(8, 0, cmd('D'), 0x47);
         for (int r = 16; r < 40; ++r) p.command(r, 0, cmd('J'), 0x00);
         return song_of(base_song(), p);
     }},
    {"shared_memory_f_then_d", LossKind::memory_shared,
     [] {
         return song_of(
             base_song(),
             base_pattern().command(8, 1, cmd('F'), 0x08).command(16, 1, cmd('D'), 0x00));
     }},
    {"shared_memory_saved_by_impulse_tracker", LossKind::saved_by_other_tracker,
     [] {
         Song s =
             song_of(base_song(),
                     base_pattern().command(8, 0, cmd('D'), 0x04).command(16, 0, cmd('E'), 0x00));
         s.bytes[40] = 0x14;
         s.bytes[41] = 0x32;
         s.as_st3 = false;
         return s;
     }},
    {"memory_on_loop_only", LossKind::memory_recalled_out_of_order,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern().command(1, 0, cmd('D'), 0x00));
         b.add_pattern(base_pattern().command(62, 0, cmd('D'), 0x04));
         b.orders = {0, 1};
         return Song{b.build()};
     }},
    // The song header.
    {"global_volume_16", LossKind::global_volume_ignored,
     [] { return patched(song_of(base_song(), base_pattern()), 48, 16); }},
    {"global_volume_60", LossKind::global_volume_ignored,  // 0.6 dB: not reported, not heard
     [] { return patched(song_of(base_song(), base_pattern()), 48, 60); }},
    {"fast_volume_slides", LossKind::fast_volume_slides,
     [] {
         return patched(
             song_of(base_song(),
                     base_pattern().command(8, 0, cmd('D'), 0x04).command(9, 0, cmd('D'), 0x04)),
             38, 0x40);
     }},
    {"mono_song", LossKind::mono_song,
     [] { return patched(song_of(base_song(), base_pattern()), 51, 0x30); }},
    {"initial_speed_0", LossKind::initial_speed_tempo,
     [] {
         S3mBuilder b = base_song();
         b.initial_speed = 0;
         return song_of(b, base_pattern());
     }},
    // Instruments and samples.
    {"c2spd_0", LossKind::pitch_changed,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].c2spd = 0;
         return song_of(b, base_pattern());
     }},
    {"c2spd_100000", LossKind::pitch_changed,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].c2spd = 100000;
         return song_of(b, base_pattern());
     }},
    {"c2spd_500", LossKind::rate_clamped,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].c2spd = 500;
         return song_of(b, base_pattern());
     }},
    // So quiet that the high bytes hold a wave of three steps, whose third partial stands
    // within a note's strength of its first: the ears hear a note the tracker does not play.
    // Louder quiet samples buzz below that, which no measure of the comparison hears.
    {"quiet_16bit", LossKind::sample_16bit_quiet,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1] = tone16(200);
         return song_of(b, base_pattern());
     }},
    {"loud_16bit", LossKind::sample_16bit,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1] = tone16(24000);
         return song_of(b, base_pattern());
     }},
    {"stereo_sample", LossKind::sample_stereo,
     [] {
         S3mBuilder b = base_song();
         S3mInstrument& s = b.instruments[1];
         s.flags |= 2;
         s.data.resize(2 * s.data.size(), 128);  // the right channel silent
         return song_of(b, base_pattern());
     }},
    {"volume_above_64", LossKind::volume_clamped,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].volume = 80;
         return song_of(b, base_pattern());
     }},
    {"loop_too_short", LossKind::loop_switched_off,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].loop_begin = 2042;
         b.instruments[1].loop_end = 2047;
         return song_of(b, base_pattern());
     }},
    // Commands.
    {"command_v", LossKind::command_dropped,
     [] { return song_of(base_song(), base_pattern().command(16, 0, cmd('V'), 0x10)); }},
    {"command_m", LossKind::command_dropped,
     [] { return song_of(base_song(), base_pattern().command(16, 0, cmd('M'), 0x10)); }},
    {"pattern_loop", LossKind::s_subcommand_dropped,
     [] {
         return song_of(base_song(), base_pattern()
                                         .note(8, 0, s3m_note(4, 7), 1)
                                         .command(8, 0, cmd('S'), 0xB0)
                                         .note(12, 0, s3m_note(4, 5), 1)
                                         .command(16, 0, cmd('S'), 0xB1));
     }},
    {"q_volume", LossKind::q_volume_dropped,
     [] {
         S3mPattern p = base_pattern();
         for (int r = 16; r < 24; ++r) p.command(r, 2, cmd('Q'), 0x73);
         return song_of(base_song(), p);
     }},
    {"extra_fine_slide", LossKind::extra_fine_rounded,
     [] {
         S3mPattern p = base_pattern();
         for (int r = 8; r < 40; ++r) p.command(r, 0, cmd('E'), 0xE3);
         return song_of(base_song(), p);
     }},
    {"surround", LossKind::surround_dropped,
     [] { return song_of(base_song(), base_pattern().command(16, 0, cmd('X'), 0xA4)); }},
    {"rows_after_break", LossKind::rows_after_break,
     [] {
         return song_of(
             base_song(),
             base_pattern().command(31, 0, cmd('C'), 0x00).note(40, 0, s3m_note(5, 0), 1));
     }},
    {"note_cut", LossKind::note_passed_through,
     [] { return song_of(base_song(), base_pattern().note(32, 1, testing::note_off, 0)); }},
    {"order_list_end_mark", LossKind::order_list_cut,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern());
         b.add_pattern(base_pattern().note(0, 0, s3m_note(5, 0), 1));
         b.orders = {0, 255, 1, 255};
         return Song{b.build()};
     }},
    {"shared_memory_d_then_r", LossKind::memory_shared,
     [] {
         S3mPattern p = base_pattern().command(8, 0, cmd('R'), 0x21).command(12, 0, cmd('D'), 0x8F);
         for (int r = 16; r < 40; ++r) p.command(r, 0, cmd('R'), 0x00);
         return song_of(base_song(), p);
     }},
    {"saved_by_st3_300_fast_slides", LossKind::fast_volume_slides,
     [] {
         Song s =
             song_of(base_song(),
                     base_pattern().command(8, 0, cmd('D'), 0x04).command(9, 0, cmd('D'), 0x04));
         s.bytes[40] = 0x00;
         s.bytes[41] = 0x13;
         s.as_st3 = false;
         return s;
     }},
    {"amiga_limits", LossKind::playback_flag_ignored,
     [] { return patched(song_of(base_song(), base_pattern()), 38, 0x10); }},
    {"initial_tempo_20", LossKind::initial_speed_tempo,
     [] {
         S3mBuilder b = base_song();
         b.initial_tempo = 20;
         return song_of(b, base_pattern());
     }},
    {"packed_sample_adpcm", LossKind::sample_packed,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern());
         Song s{b.build()};
         s.bytes[testing::layout_of(b).instrument_headers[1] + 30] = 4;
         return s;
     }},
    {"packed_sample_dp30", LossKind::sample_packed,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern());
         Song s{b.build()};
         s.bytes[testing::layout_of(b).instrument_headers[1] + 30] = 1;
         return s;
     }},
    {"sample_data_cut", LossKind::file_cut,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern());
         Song s{b.build()};
         // Most of the last instrument's data; erased rather than resized, so that the
         // compiler sees no allocation of a computed length.
         s.bytes.erase(s.bytes.end() - std::min<std::ptrdiff_t>(1500, std::ssize(s.bytes)),
                       s.bytes.end());
         return s;
     }},
    {"order_entry_naming_no_pattern", LossKind::order_list_cut,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern());
         b.add_pattern(base_pattern().note(0, 0, s3m_note(5, 0), 1));
         b.orders = {0, 9, 1, 255};
         return Song{b.build()};
     }},
    {"jump_renumbered", LossKind::jump_renumbered,
     [] {
         S3mBuilder b = base_song();
         b.add_pattern(base_pattern().command(31, 0, cmd('B'), 0x02));
         b.add_pattern(base_pattern().note(0, 0, s3m_note(5, 0), 1));
         b.orders = {0, 254, 1, 255};
         return Song{b.build()};
     }},
    {"data_above_channel_count", LossKind::channel_above_count,
     [] { return song_of(base_song(), base_pattern().note(0, 6, c4, 1)); }},
    {"loop_past_sample_end", LossKind::loop_pulled_inside,
     [] {
         S3mBuilder b = base_song();
         b.instruments[1].loop_end = 2100;
         return song_of(b, base_pattern());
     }},
    {"instrument_above_count", LossKind::instrument_above_count,
     [] { return song_of(base_song(), base_pattern().note(32, 1, c4, 9)); }},
    // The length word leaves the last row's bytes (a speed command and the row's end) out.
    {"pattern_ends_early", LossKind::pattern_ends_early,
     [] {
         S3mBuilder b = base_song();
         const std::vector<uint8_t> packed = base_pattern().command(63, 0, cmd('A'), 0x20).pack();
         b.patterns = {packed};
         Song song{b.build()};
         const size_t at = testing::layout_of(b).pattern_data[0];
         return patched(song, at, uint8_t(packed.size() - 4));
     }},
    {"muted_channel", LossKind::channel_setting_ignored,
     [] {
         S3mBuilder b = base_song();
         b.channel_settings[3] = 0x80 | 9;
         return song_of(b, base_pattern());
     }},
};

// The example song as a case of its own.
Song example_song() {
    return {testing::read_file(S3M2QRN_SOURCE_DIR "/examples/sketch.s3m"), true};
}

// Whether a divergence lies at a cell the report names: same pattern and channel, and the
// rows it spans reach from four rows before the place (a slide is heard once it has moved) to
// one row after it (what ends at the place, as the gain of the rows before a global volume
// change, is heard there too).
bool at_place(const Divergence& d, const LossPlace& p) {
    if (p.pattern < 0 || p.channel < 0) return true;  // a song-wide or instrument item
    return d.pattern == p.pattern && d.channel == p.channel && p.row >= d.row - 4 &&
           p.row <= d.row + d.rows + 1;
}

// The report in short, for failure messages.
std::string report_text(const LossReport& report) {
    std::string out = "report:\n";
    for (const LossGroup& g : report.groups) {
        out += std::string("  ") + audibility_key(g.audibility) + " " + loss_kind_key(g.kind) +
               " " + g.key + "\n";
        for (const LossPlace& p : g.places) {
            out += "    pattern " + std::to_string(p.pattern) + " row " + std::to_string(p.row) +
                   " channel " + std::to_string(p.channel) + " instrument " +
                   std::to_string(p.instrument) + ": " + p.what + "\n";
        }
    }
    return out;
}

CompareResult compare(const Song& song);

// The whole mix's gain of the module against the tracker on the base song: the comparison
// leaves a song-wide gain out of its differences, so a song-wide level item is held to the
// change of that gain.
double base_gain() {
    static const double gain = compare(song_of(base_song(), base_pattern())).gain_db;
    return gain;
}

void expect_agreement(const LossReport& report, const CompareResult& r) {
    const std::string both = report_text(report) + "\n" + compare_report(r, "song");
    std::vector<const Divergence*> heard;
    for (const Divergence& d : r.divergences) {
        if (!d.renderer_choice) heard.push_back(&d);
    }
    // The comparison lines up the two playings over the shorter one; a song that ends a
    // quarter of a second or more sooner or later in the module (as its report says) is heard
    // all the same.
    const bool length_differs = std::abs(r.tracker_seconds - r.module_seconds) >= 0.25;
    std::vector<const LossGroup*> changes;
    for (const LossGroup& g : report.groups) {
        if (g.audibility == Audibility::changes) changes.push_back(&g);
    }
    if (changes.empty()) {
        const bool maybe =
            std::any_of(report.groups.begin(), report.groups.end(),
                        [](const LossGroup& g) { return g.audibility == Audibility::may_change; });
        // "May change": either verdict of the ears agrees.
        if (!maybe) {
            EXPECT_TRUE(heard.empty()) << both;
            EXPECT_FALSE(length_differs) << both;
        }
        return;
    }
    const bool song_wide_level_only =
        changes.size() == 1 && changes[0]->kind == LossKind::global_volume_ignored;
    if (!song_wide_level_only) {
        EXPECT_TRUE(!heard.empty() || length_differs) << both;
    }
    for (const LossGroup* g : changes) {
        if (g->kind == LossKind::global_volume_ignored) {
            EXPECT_GE(std::abs(r.gain_db - base_gain()), CompareThresholds{}.level_db) << both;
            continue;
        }
        const bool found = std::any_of(g->places.begin(), g->places.end(), [&](const LossPlace& p) {
            const bool song_wide = p.pattern < 0 || p.channel < 0;
            return (song_wide && length_differs) ||
                   std::any_of(heard.begin(), heard.end(),
                               [&](const Divergence* d) { return at_place(*d, p); });
        });
        EXPECT_TRUE(found) << loss_kind_key(g->kind) << " is not heard at its places\n" << both;
    }
}

CompareResult compare(const Song& song) {
    CompareOptions options;
    options.as_st3 = song.as_st3;
    return compare_song(song.bytes, options);
}

class Agreement : public ::testing::TestWithParam<Case> {};

TEST_P(Agreement, ReportAndComparisonAgree) {
    const Case& c = GetParam();
    const Song song = c.song();
    const LossReport report = analyze_losses(song.bytes, default_max_instruments, all_loss_places);
    ASSERT_EQ(report.failure, Failure::none);
    const CompareResult r = compare(song);
    if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
    ASSERT_TRUE(r.outcome == CompareOutcome::same || r.outcome == CompareOutcome::diverges)
        << r.error;
    // The song holds what it was made for, or the case tests nothing.
    if (std::string(c.name) != "global_volume_60") {
        EXPECT_NE(report.find(c.kind), nullptr) << report_text(report);
    } else {
        EXPECT_EQ(report.find(c.kind), nullptr) << report_text(report);
    }
    if (c.unheard != nullptr) {
        const LossGroup* g = report.find(c.kind);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->audibility, Audibility::changes);
        std::printf("%s: not held to the comparison: %s\n", c.name, c.unheard);
        return;
    }
    expect_agreement(report, r);
}

INSTANTIATE_TEST_SUITE_P(Songs, Agreement, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& c) {
                             return std::string(c.param.name);
                         });

TEST(Agreement, TheExampleSong) {
    const Song song = example_song();
    const LossReport report = analyze_losses(song.bytes, default_max_instruments, all_loss_places);
    ASSERT_EQ(report.failure, Failure::none);
    const CompareResult r = compare(song);
    if (r.outcome == CompareOutcome::no_reference) GTEST_SKIP() << r.error;
    ASSERT_TRUE(r.outcome == CompareOutcome::same || r.outcome == CompareOutcome::diverges)
        << r.error;
    expect_agreement(report, r);
}

}  // namespace
}  // namespace s3m2qrn
